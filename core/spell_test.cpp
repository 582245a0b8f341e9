#include "core/spell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test_text.h"

namespace mirtel {
namespace {

using testing::utf8;

std::vector<std::u32string_view> split(std::u32string_view list) {
    std::vector<std::u32string_view> out;
    while (true) {
        const std::size_t comma = list.find(U", ");
        out.push_back(list.substr(0, comma));
        if (comma == std::u32string_view::npos) return out;
        list.remove_prefix(comma + 2);
    }
}

bool valid(std::u32string_view w) { return is_valid_syllable(w.data(), w.size()); }

TEST(SpellTables, MatchTheLists) {
    const auto onsets = split(U", b, c, ch, d, đ, g, gh, gi, h, k, kh, l, m, n, ng, ngh, nh, p, ph, qu, r, s, t, th, "
                              U"tr, v, x");
    auto rhymes = split(
        U"a, ac, ach, ai, am, an, ang, anh, ao, ap, at, au, ay, ăc, ăm, ăn, ăng, ăp, ăt, âc, âm, ân, âng, âp, ât, âu, "
        U"ây, e, ec, em, en, eng, eo, ep, et, ê, êch, êm, ên, ênh, êp, êt, êu, i, ia, ich, im, in, inh, ip, it, iu, "
        U"iêc, iêm, iên, iêng, iêp, iêt, iêu, o, oc, oi, om, on, ong, op, ot, ooc, oong, ô, ôc, ôi, ôm, ôn, ông, ôp, "
        U"ôt, ơ, ơi, ơm, ơn, ơp, ơt, u, ua, uc, ui, um, un, ung, up, ut, uôc, uôi, uôm, uôn, uông, uôt, ư, ưa, ưc, "
        U"ưi, ưm, ưn, ưng, ưt, ưu, ươc, ươi, ươm, ươn, ương, ươp, ươt, ươu, y, yêm, yên, yêng, yêt, yêu, oa, oac, "
        U"oach, oai, oam, oan, oang, oanh, oap, oat, oay, oăc, oăm, oăn, oăng, oăt, oe, oen, oet, oeo, uân, uâng, "
        U"uât, uây, uê, uêch, uênh, uy, uych, uyn, uynh, uyp, uyt, uya, uyên, uyêt, uyu, uơ");
    ASSERT_EQ(rhymes.size(), 159U);
    for (auto added : {U"ynh", U"yt", U"ych"}) rhymes.push_back(added);
    EXPECT_EQ(std::vector<std::u32string_view>(SPELL_ONSETS.begin(), SPELL_ONSETS.end()), onsets);
    EXPECT_EQ(std::vector<std::u32string_view>(RHYMES.begin(), RHYMES.end()), rhymes);
}

TEST(ValidSyllable, Accepts) {
    for (std::u32string_view w :
         {U"việt", U"Việt", U"VIỆT", U"người", U"các", U"chặt", U"chạt", U"cháu", U"quốc", U"thuở", U"gìn",
          U"giếng", U"khuya", U"hoà", U"hòa", U"boong", U"xoong", U"nghiêng", U"ươn", U"ác", U"ạch", U"oóc",
          U"đ", U"", U"zz", U"Quỳnh", U"quýt", U"quých", U"ĐƯỜNG"}) {
        EXPECT_TRUE(valid(w)) << utf8(w);
    }
}

TEST(ValidSyllable, Rejects) {
    for (std::u32string_view w : {U"càc", U"àc", U"ãch", U"qu", U"ủe", U"user", U"a1", U"áá", U"việt!", U"cafè",
                                  U"nghiiiiiiiiiiiiiiê"}) {
        EXPECT_FALSE(valid(w)) << utf8(w);
    }
    // Eighteen letters are too many even when each is fine.
    EXPECT_FALSE(valid(U"bbbbbbbbbbbbbbbbbb"));
    EXPECT_TRUE(valid(U"bbbbbbbbbbbbbbbbb"));
}

}  // namespace
}  // namespace mirtel
