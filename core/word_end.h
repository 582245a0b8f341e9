// What a finished word becomes: a macro expansion, the keys as typed (restoring an
// English word that a Vietnamese typing method changed), or the word as shown.
//
// The checks of Engine::finish_word, the first that decides wins:
//   1. macro      the shown word, else the typed keys, is a macro key (always, even
//                 with restore off); the expansion goes to `pending`
//   2. candidate  there must be keys to put back: not raw, and the shown word
//                 holds a character beyond ASCII and differs from the keys; else keep
//   3. switch     `auto_restore` off: keep
//   4. user lists typed keys all letters: always_vietnamese keeps, always_english
//                 restores
//   5. spelling   the shown word is no Vietnamese syllable: restore
//   6. English    Telex methods only: the typed keys are in ENGLISH_WORDS: restore
// Every word end resets the word; only a macro touches `pending`.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/engine.h"

namespace mirtel {

// A set of words looked up by string_view without building a string.
struct WordSetHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using WordSet = std::unordered_set<std::string, WordSetHash, std::equal_to<>>;

// The user's word lists, shared read-only with the engine. The owner fills them with
// words trimmed of white space, lower-cased in ASCII (A to Z only), empty ones left
// out; lookups are exact.
struct EnglishLists {
    WordSet always_english;     // always put back to the typed keys
    WordSet always_vietnamese;  // never put back
};

// English words whose Telex keys come out as Vietnamese-looking words (boom shows
// bôm, peer shows pể), so that the spelling check alone would keep many of them.
// Lower-case ASCII, sorted in byte order, no duplicates.
inline constexpr std::array<std::string_view, 334> ENGLISH_WORDS{
    "away",    "ax",     "bays",    "beech",  "beet",   "bias",   "bins",    "boar",    "boars",
    "boas",    "boast",  "boats",   "boom",   "booms",  "boot",   "bore",    "bores",   "bosom",
    "boxer",   "boxers", "boxes",   "bums",   "bury",   "busy",   "buys",    "chaps",   "charm",
    "charms",  "chars",  "chasm",   "cheep",  "cheeps", "cheer",  "chest",   "chore",   "chosen",
    "churns",  "coast",  "coats",   "coax",   "cons",   "coop",   "core",    "cores",   "corns",
    "corset",  "cox",    "darn",    "data",   "dawn",   "dawns",  "days",    "deem",    "deems",
    "deep",    "deeps",  "deer",    "defer",  "dens",   "dense",  "denser",  "deserts", "deters",
    "dims",    "dins",   "dips",    "doer",   "doers",  "does",   "donor",   "donors",  "dons",
    "doom",    "dooms",  "door",    "doors",  "dose",   "dost",   "dots",    "down",    "downs",
    "dungs",   "dust",   "exerts",  "gangs",  "gaps",   "gasp",   "gee",     "gees",    "gems",
    "gene",    "genes",  "genre",   "genres", "germ",   "germs",  "gets",    "ghost",   "gifts",
    "gins",    "gist",   "goats",   "goes",   "gongs",  "goo",    "goofs",   "goons",   "gore",
    "gores",   "gown",   "gowns",   "gums",   "guns",   "gust",   "guts",    "guys",    "hangar",
    "hangars", "harm",   "harps",   "hems",   "hens",   "her",    "herpes",  "hoax",    "hoes",
    "honors",  "hoop",   "hoops",   "hoot",   "horn",   "horns",  "horse",   "hose",    "hums",
    "ifs",     "ins",    "is",      "karats", "keen",   "keens",  "keep",    "keeps",   "kowtow",
    "kowtows", "laps",   "lawns",   "leech",  "leer",   "leers",  "lepers",  "liar",    "liars",
    "loans",   "loom",   "loon",    "loons",  "loop",   "loot",   "lops",    "lore",    "loser",
    "major",   "majors", "mamas",   "maps",   "meet",   "meets",  "mere",    "meres",   "merest",
    "mete",    "meters", "metes",   "moans",  "moats",  "moons",  "moot",    "more",    "moron",
    "morons",  "naps",   "nays",    "niece",  "nieces", "nips",   "norm",    "norms",   "nose",
    "nuns",    "oafs",   "oar",     "oars",   "of",     "or",     "ore",     "ores",    "ox",
    "oxen",    "pair",   "pairs",   "pangs",  "pans",   "papa",   "papas",   "par",     "pars",
    "parts",   "pas",    "past",    "pasta",  "pats",   "pawn",   "pawns",   "pays",    "peep",
    "peeps",   "peer",   "peers",   "pens",   "peps",   "per",    "perches", "perjure", "perjures",
    "peruse",  "pest",   "pesters", "peters", "pets",   "photo",  "piece",   "pieces",  "pierces",
    "pins",    "pits",   "poets",   "poop",   "poops",  "poor",   "pops",    "pore",    "pores",
    "ports",   "pose",   "post",    "pots",   "puns",   "pups",   "puree",   "purees",  "pus",
    "puts",    "quays",  "queer",   "queue",  "queues", "quips",  "refuse",  "reuse",   "rims",
    "rips",    "roams",  "roar",    "roars",  "roast",  "roes",   "roofs",   "rooms",   "root",
    "rosary",  "rose",   "runs",    "sacs",   "says",   "see",    "seem",    "seems",   "seep",
    "sees",    "sexes",  "sins",    "sips",   "sirs",   "soaps",  "soar",    "soars",   "sofa",
    "sofas",   "soon",   "soot",    "sops",   "sore",   "sores",  "sorest",  "sums",    "swoons",
    "sworn",   "taxi",   "teems",   "tens",   "tense",  "tenser", "term",    "themes",  "thins",
    "thongs",  "thorn",  "thorns",  "those",  "tongs",  "tons",   "toot",    "tore",    "torn",
    "town",    "towns",  "trays",   "trees",  "trims",  "trips",  "troop",   "troops",  "turns",
    "twee",    "urns",   "veer",    "war",    "wax",    "wee",    "worm",    "worn",    "wrong",
    "wrongs",
};

// Whether a lower-case ASCII word is one of ENGLISH_WORDS.
bool is_english_word(std::string_view lower);

}  // namespace mirtel
