/*
 * Builds a JSON document from text through a depth-checking event filter, and compiles that
 * template for the two document types the header declares extern.
 */
#include "jsonread/reader.h"

namespace mirtel {

template <class J>
Result<J, JsonRefusal> read_json(std::string_view text, std::size_t max_depth) {
    J root;
    // The library's own document builder (what J::parse uses), behind the bound.
    nlohmann::detail::json_sax_dom_parser<J> builder(root, false);
    jsonread_detail::DepthLimit limited(builder, max_depth);
    // Syntax errors and a hit bound both end here, so too_deep() picks the fault; the half-built
    // root is dropped.
    if (!jsonread_detail::run(text, limited)) {
        return fail(JsonRefusal{
            .fault = limited.too_deep() ? JsonFault::TooDeep : JsonFault::NotJson,
            .member = limited.member(),
        });
    }
    return root;
}

template Result<nlohmann::json, JsonRefusal> read_json<nlohmann::json>(std::string_view,
                                                                       std::size_t);
template Result<nlohmann::ordered_json, JsonRefusal> read_json<nlohmann::ordered_json>(
    std::string_view, std::size_t);

}  // namespace mirtel
