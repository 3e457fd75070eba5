// The code page 437 table, checked against the C library's own CP437
// converter and against itself (every glyph leads back to its byte).
#include "cp437.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>

namespace {

using namespace con;

TEST(Cp437, UpperHalfMatchesTheSystemConverter) {
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        char32_t out = 0;
        char* ip = &in;
        char* op = reinterpret_cast<char*>(&out);
        size_t il = 1, ol = sizeof out;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
        EXPECT_EQ(cp437::to_unicode(static_cast<uint8_t>(b)), out) << std::hex << b;
    }
    iconv_close(cd);
}

TEST(Cp437, PcGraphicsForTheControlRange) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"}, {0x0D, "♪"},
        {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0xFF, " "}, {'A', "A"},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437::utf8(c.byte), c.utf8) << int(c.byte);
}

TEST(Cp437, EveryGlyphIsPrintableUtf8AndLeadsBackToItsByte) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const std::string_view u = cp437::utf8(byte);
        ASSERT_FALSE(u.empty());
        // No C0 control, DEL or C1 control (U+0080-U+009F: C2 80-9F in UTF-8).
        for (unsigned char c : u) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << b;
        EXPECT_FALSE(u.size() == 2 && static_cast<unsigned char>(u[0]) == 0xC2 &&
                     static_cast<unsigned char>(u[1]) < 0xA0)
            << b;
        if (b == 0) continue; // drawn as a blank, typed as the space
        auto back = cp437::from_unicode(cp437::to_unicode(byte));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, byte) << b;
    }
    EXPECT_EQ(cp437::from_unicode(U'\u03B2'), 0xE1);          // beta typed for sharp s
    EXPECT_FALSE(cp437::from_unicode(U'\u20AC').has_value()); // euro sign: none
    EXPECT_FALSE(cp437::from_unicode(U'\U0001F600').has_value());
}

} // namespace
