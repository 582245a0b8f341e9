// Read by toml++ before anything of its own (TOML_CONFIG_HEADER, set by the build).
// Every translation unit must see the library set up by config/toml.h; one that
// does not would compile different inline code under the same names.
#ifndef MIRTEL_TOML_SETUP
#error "include config/toml.h, not <toml++/toml.h>"
#endif
