/*
 * Exercises the defaults against a file in a temporary folder, made anew for each test. Values are
 * either written through one instance and read through another, or placed in the file as raw JSON
 * to test how each stored kind reads. The last test starts from a file that is not JSON.
 */
#include "desktop/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qv {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // The "config" folder is not created here, so a test that skips writeFile also relies on
    // UserDefaults to make it.
    QString path() const { return dir.path() + "/config/defaults.json"; }
    void writeFile(const QByteArray& json) {
        QDir().mkpath(dir.path() + "/config");
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    QTemporaryDir dir;
};

TEST_F(UserDefaultsTest, ValuesKeepTheirKindAcrossInstances) {
    // Texts that a plain settings format would have to escape: a comma, quotes, a leading "@",
    // outer spaces, letters beyond ASCII and an empty text.
    const QStringList paths{"/a,b/c", "/with \"quotes\"", "@leading", " spaced path ", "/Ünïcödé/备份", ""};
    {
        UserDefaults defaults(path());
        defaults.setText("export.batesPrefix", "  ABC ");
        defaults.setInteger("export.batesDigits", 40);
        defaults.setTextList("openedBackupPaths", paths);
        // A list of one must come back as a list, not as a single text.
        defaults.setTextList("single", {"only one"});
    }
    UserDefaults reread(path());
    EXPECT_EQ(reread.text("export.batesPrefix"), "  ABC ");
    EXPECT_EQ(reread.integer("export.batesDigits", 6), 40);
    EXPECT_EQ(reread.textList("openedBackupPaths"), paths);
    EXPECT_EQ(reread.textList("single"), QStringList{"only one"});
    EXPECT_EQ(reread.text("missing"), std::nullopt);
    EXPECT_EQ(reread.integer("missing", 6), 6);
    EXPECT_TRUE(reread.textList("missing").isEmpty());

    reread.remove("export.batesPrefix");
    EXPECT_EQ(UserDefaults(path()).text("export.batesPrefix"), std::nullopt);
}

TEST_F(UserDefaultsTest, ReadingRulesByStoredKind) {
    // "big" is 2^53 + 1, which a double cannot hold; read through one it would end in 992 instead
    // of 993.
    writeFile(R"({
        "int": 7, "big": 9007199254740993, "fraction": 6.5, "textNumber": "6", "bool": true,
        "list": ["a", "b"], "mixedList": ["a", 1], "object": {"a": 1}, "emptyList": []
    })");
    UserDefaults defaults(path());
    struct Case { const char* key; std::optional<QString> text; qint64 integer; QStringList list; };
    // The integer column shows -1 wherever the fallback is expected, as the file stores no -1
    // itself. "textNumber" shows that a text of digits is not taken for a number.
    const Case cases[] = {
        {"int", "7", 7, {}},
        {"big", "9007199254740993", 9007199254740993LL, {}},
        {"fraction", "6.5", -1, {}},
        {"textNumber", "6", -1, {}},
        {"bool", std::nullopt, -1, {}},
        {"list", std::nullopt, -1, {"a", "b"}},
        {"mixedList", std::nullopt, -1, {}},
        {"object", std::nullopt, -1, {}},
        {"emptyList", std::nullopt, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.text(c.key), c.text);
        EXPECT_EQ(defaults.integer(c.key, -1), c.integer);
        EXPECT_EQ(defaults.textList(c.key), c.list);
    }
}

TEST_F(UserDefaultsTest, ABrokenFileReadsAsEmptyAndIsReplacedOnWrite) {
    writeFile("{ not json");
    UserDefaults defaults(path());
    EXPECT_EQ(defaults.text("export.matter"), std::nullopt);
    defaults.setText("export.matter", "Smith v. Jones");
    // A fresh instance must find the new value, so the write has to succeed in spite of the broken
    // content before it.
    EXPECT_EQ(UserDefaults(path()).text("export.matter"), "Smith v. Jones");
}

}  // namespace
}  // namespace qv
