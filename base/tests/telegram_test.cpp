#include "base/telegram.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Telegram, HeaderSerialisesLittleEndianInWireOrder) {
    UcTelegram t;
    std::memset(&t, 0xAA, sizeof t);
    EXPECT_EQ(&t, csMakeHeader(&t, 0, 20, 0x120, 3, 7));
    const unsigned char expected[] = {0x14, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x01,
                                      0,    0, 3, 0, 0, 0, 7, 0, 0,    0};
    EXPECT_EQ(0, std::memcmp(&t, expected, sizeof expected));
    EXPECT_EQ(0xAAAAAAAAu, static_cast<uint32_t>(t.Data[0]));  // no data word written
}

TEST(Telegram, ClientNumberSplitsIntoSignedTagAndPairing) {
    int32_t cno = ucMakeCNo(-1, 1);
    EXPECT_EQ(-1, ucTag(cno));
    EXPECT_EQ(1, ucPairing(cno));
    EXPECT_EQ(2, ucTag(ucMakeCNo(2, 5)));
    EXPECT_EQ(5, ucPairing(ucMakeCNo(2, 5)));
}

TEST(Telegram, DataWordsOfGetAndSet) {
    UcTelegram t;
    csMakeHeader(&t, UC_GET, 16, 1, 0, 0);
    EXPECT_EQ(0, ucDataWords(&t));
    csMakeHeader(&t, UC_SET, 20, 1, 0, 0);
    EXPECT_EQ(1, ucDataWords(&t));
    EXPECT_EQ(24, ucTotalBytes(&t));
}

TEST(Telegram, BuilderCountsItsDataWordsIntoTheLength) {
    struct Case {
        const char* what;
        std::initializer_list<int32_t> data;
        int32_t len;
    };
    const Case cases[] = {
        {"a GET", {}, 16}, {"one value", {-5}, 20}, {"reason and two", {0, 7, 9}, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UcTelegram t;
        std::memset(&t, 0xAA, sizeof t);
        EXPECT_EQ(&t, ucBuild(&t, UC_SET, 0x120, 3, 7, c.data));
        EXPECT_EQ(c.len, t.Len);
        EXPECT_EQ(0x120, t.Addr);
        EXPECT_EQ(3, t.Index);
        EXPECT_EQ(7, t.CNo);
        int i = 0;
        for (int32_t word : c.data) EXPECT_EQ(word, t.Data[i++]);
        EXPECT_EQ(0xAAAAAAAAu, static_cast<uint32_t>(t.Data[i])) << "nothing past the data";
    }
}
