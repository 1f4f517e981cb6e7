/*
 * Pins down how IniFile reads and writes INI files, mostly by comparing raw bytes. The tests put
 * exact bytes into a fresh TempFolder, go through IniFile and look at the value returned, the
 * error raised or the whole file afterwards. Single reads and writes go straight to the file,
 * while load() takes a snapshot that answers many keys from one reading. Values cross this
 * interface as Windows-1252, whatever the file is stored in, so the escapes in expected values and
 * expected file contents differ where the file is UTF-8.
 */
#include "shell/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "support/temp_folder.h"

namespace dedar::shell {
namespace {

using dedar::testing::TempFolder;

TEST(IniFileTest, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
    TempFolder folder;
    IniFile ini(folder.path() / "a.ini");
    // A missing file is no error for reading: the key is simply absent, and looking for it must
    // not create the file, as the exists() check below confirms.
    EXPECT_EQ(ini.read("S", "k"), std::nullopt);
    EXPECT_EQ(ini.readString("S", "k", "fallback"), "fallback");
    EXPECT_FALSE(std::filesystem::exists(ini.path()));

    ini.write("S", "k", "v");
    EXPECT_EQ(folder.read("a.ini"), "[S]\r\nk=v\r\n");
    ini.write("T", "x", "");
    // A file made from nothing gets CRLF line ends, and a further section is set off by a blank
    // line. The empty value is stored as "x=" and reads back as an empty string, which is distinct
    // from the nullopt of an absent key.
    EXPECT_EQ(folder.read("a.ini"), "[S]\r\nk=v\r\n\r\n[T]\r\nx=\r\n");
    EXPECT_EQ(ini.read("T", "x"), "");
}

TEST(IniFileTest, WritesKeepEverythingElseOfTheFile) {
    TempFolder folder;
    // The Beta value holds bytes that are not valid UTF-8, so a writer that decoded and re-encoded
    // the file as UTF-8 would damage it.
    folder.write("a.ini",
                 "; written by hand\n"
                 "stray line before any section\n"
                 "[Alpha]\n"
                 "  Name = first  \n"
                 "# a comment = not a key\n"
                 "Other=2\n"
                 "\n"
                 "[Beta]\n"
                 "keep=\xe4\xf6\xfc\xff\n"
                 "\n");
    IniFile ini(folder.path() / "a.ini");

    ini.write("ALPHA", "NAME", "changed");  // existing key, other case: spelling of the file kept
    ini.write("alpha", "Neu", "added");     // new key: after the section's last line, before the blank
    ini.write("Gamma", "g", "  blanks  ");  // new section at the end; blanks kept by quoting

    // The rewritten line loses its indentation and the blanks around "=", but keeps the key as
    // "Name". New lines follow the file's LF. Since the file already ends in a blank line, no
    // second one is put before [Gamma].
    EXPECT_EQ(folder.read("a.ini"),
              "; written by hand\n"
              "stray line before any section\n"
              "[Alpha]\n"
              "Name=changed\n"
              "# a comment = not a key\n"
              "Other=2\n"
              "Neu=added\n"
              "\n"
              "[Beta]\n"
              "keep=\xe4\xf6\xfc\xff\n"
              "\n"
              "[Gamma]\n"
              "g=\"  blanks  \"\n");
    EXPECT_EQ(ini.read("gamma", "G"), "  blanks  ");
    EXPECT_EQ(ini.read("Beta", "keep"), "\xe4\xf6\xfc\xff");
}

TEST(IniFileTest, ReadsLikeTheProfileFunctions) {
    TempFolder folder;
    // Covers the reader's choices in one file: blanks inside the section brackets are dropped, a
    // quote is stripped only as part of a matching pair, and the first of two equal keys or
    // sections wins.
    folder.write("a.ini",
                 "top=ignored\r\n"
                 "[ Einstellungen ]\r\n"
                 "Offene_Eins\xe4tze_darstellen=0\r\n"
                 "Trimmed =   spaced out   \r\n"
                 "Quoted=\"in quotes\"\r\n"
                 "Single='in single quotes'\r\n"
                 "Half=\"only one\r\n"
                 "Twice=first\r\n"
                 "twice=second\r\n"
                 "Empty=\r\n"
                 "# x=comment\r\n"
                 "[einstellungen]\r\n"
                 "Later=hidden by the first section of the name\r\n");
    const IniFile ini(folder.path() / "a.ini");

    struct Case {
        const char* section;
        const char* key;
        // nullopt means that the key is not found; an empty string means that it is there with
        // nothing after the "=".
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"Einstellungen", "Offene_Eins\xe4tze_darstellen", "0"},
        {"EINSTELLUNGEN", "OFFENE_EINS\xc4TZE_DARSTELLEN", "0"},  // the letter a-umlaut folds too
        {"einstellungen", "trimmed", "spaced out"},
        {"Einstellungen", "Quoted", "in quotes"},
        {"Einstellungen", "Single", "in single quotes"},
        {"Einstellungen", "Half", "\"only one"},
        {"Einstellungen", "TWICE", "first"},
        {"Einstellungen", "Empty", ""},
        {"Einstellungen", "# x", std::nullopt},
        {"Einstellungen", "Later", std::nullopt},
        {"Einstellungen", "top", std::nullopt},
        {"Missing", "Trimmed", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ini.read(c.section, c.key), c.value) << c.section << " / " << c.key;
}

TEST(IniFileTest, QuotedAndBlankValuesReadBackAsWritten) {
    TempFolder folder;
    IniFile ini(folder.path() / "a.ini");
    // Written bare, most of these would change on reading, since the reader trims outer blanks and
    // strips one pair of quotes: "quoted" would come back without its quotes. The lone quote is
    // first and last character at once and must not be taken for a pair.
    for (const std::string value :
         {" lead", "trail ", "\"quoted\"", "'single'", "plain \"inner\" text", "\""}) {
        ini.write("S", "k", value);
        EXPECT_EQ(ini.read("S", "k"), value);
    }
}

TEST(IniFileTest, FailuresRaise) {
    TempFolder folder;
    IniFile missingFolder(folder.path() / "gone" / "a.ini");
    EXPECT_EQ(missingFolder.read("S", "k"), std::nullopt);
    try {
        missingFolder.write("S", "k", "v");
        FAIL() << "writing into a missing folder succeeded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("a.ini"), std::string::npos) << e.what();
    }

    // What is no file raises at once, a pipe without a writer included, and writes nothing.
    std::filesystem::create_directory(folder.path() / "dir.ini");
    // Opening a pipe for reading normally blocks until a writer appears, so a plain open would
    // hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.ini").c_str(), 0644), 0);
    for (const auto& [name, reason] :
         {std::pair{"dir.ini", "ein Ordner, keine Datei"}, std::pair{"pipe.ini", "eine Pipe, keine Datei"}}) {
        IniFile notAFile(folder.path() / name);
        // Writing fails with the same "Lesen aus" text as loading, because the existing content
        // has to be read before a key can be changed in it.
        for (const auto& use : std::vector<std::function<void()>>{[&] { notAFile.load(); },
                                                                  [&] { notAFile.write("S", "k", "v"); }}) {
            try {
                use();
                ADD_FAILURE() << name << " was taken as a file";
            } catch (const Error& e) {
                // The o-umlaut is the single Windows-1252 byte F6 in the exception; the program's
                // log shows the same message in UTF-8.
                EXPECT_EQ(std::string(e.what()),
                          "Lesen aus " + (folder.path() / name).string() + " nicht m\xf6glich: " + reason);
            }
        }
    }
    // Cleared away so that the is_empty() check at the end can only trip over something the writes
    // left behind.
    std::filesystem::remove(folder.path() / "dir.ini");
    std::filesystem::remove(folder.path() / "pipe.ini");

    IniFile ini(folder.path() / "b.ini");
    // A line break in a value would spill its rest onto a line of its own, so the write is refused
    // before a file is created.
    EXPECT_THROW(ini.write("S", "k", "two\r\nlines"), Error);
    EXPECT_FALSE(std::filesystem::exists(ini.path()));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a temporary file stayed";
}

// As Notepad saves it: UTF-8 with a byte-order mark, read as Windows-1252 and kept UTF-8 on writing.
TEST(IniFileTest, Utf8WithAByteOrderMarkIsReadAsWindows1252AndStaysUtf8) {
    TempFolder folder;
    const std::string kept = "Dir=/\xe6\x97\xa5\xe6\x9c\xac\r\n";  // 日本: no Windows-1252 letters
    folder.write("a.ini",
                 "\xef\xbb\xbf[Einstellungen]\r\n"
                 "Offene_Eins\xc3\xa4tze_darstellen=0\r\n"
                 "HTTP-Port=8080\r\n"
                 "[FTP]\r\n"
                 "User=J\xc3\xb6rg \xe2\x82\xac\r\n" +
                     kept);
    IniFile ini(folder.path() / "a.ini");
    // Loading succeeds although Dir cannot be expressed in Windows-1252; the error comes only when
    // that very key is asked for, and names section and key as the caller spelled them.
    const auto snapshot = ini.load();
    EXPECT_EQ(snapshot.read("Einstellungen", "HTTP-Port"), "8080");
    EXPECT_EQ(snapshot.read("Einstellungen", "Offene_Eins\xe4tze_darstellen"), "0");
    EXPECT_EQ(snapshot.read("FTP", "User"), "J\xf6rg \x80");
    try {
        snapshot.read("ftp", "dir");
        ADD_FAILURE() << "a value without Windows-1252 letters was read";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Der Wert von [ftp] dir in " + ini.path().string() +
                                             " hat Zeichen, die es in Windows-1252 nicht gibt");
    }

    // Bytes 84 and 93 are the low and high double quotation marks in Windows-1252 and become E2 80
    // 9E and E2 80 9C in the file. The Dir line passes through untouched, which converting the
    // whole file to Windows-1252 and back could not achieve.
    ini.write("FTP", "User", "J\xfcrgen \x84\x93");
    EXPECT_EQ(folder.read("a.ini"),
              "\xef\xbb\xbf[Einstellungen]\r\n"
              "Offene_Eins\xc3\xa4tze_darstellen=0\r\n"
              "HTTP-Port=8080\r\n"
              "[FTP]\r\n"
              "User=J\xc3\xbcrgen \xe2\x80\x9e\xe2\x80\x9c\r\n" +
                  kept);
}

TEST(IniFileTest, Utf16CannotBeReadNorWritten) {
    TempFolder folder;
    for (const std::string mark : {"\xff\xfe", "\xfe\xff"}) {
        // The length is given because the literal contains NUL bytes, at the first of which a
        // plain conversion would stop.
        const std::string bytes = mark + std::string("[\0S\0]\0", 6);
        folder.write("a.ini", bytes);
        IniFile ini(folder.path() / "a.ini");
        for (const auto& use :
             std::vector<std::function<void()>>{[&] { ini.load(); }, [&] { ini.write("S", "k", "v"); }}) {
            try {
                use();
                ADD_FAILURE() << "UTF-16 was taken";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Lesen aus " + ini.path().string() +
                              " nicht m\xf6glich: die Datei ist als UTF-16 "
                              "gespeichert; sie muss ANSI (Windows-1252) oder UTF-8 sein");
            }
        }
        // The refused write must leave the file as it was.
        EXPECT_EQ(folder.read("a.ini"), bytes);
    }
}

TEST(IniFileTest, KeysBeforeTheFirstSectionAreNamed) {
    TempFolder folder;
    folder.write("a.ini", "; note\r\nPort=81\r\n Host = x \r\n[S]\r\nk=v\r\n");
    // Names come trimmed and in file order, without the comment line or the key inside [S].
    EXPECT_EQ(IniFile(folder.path() / "a.ini").load().keysOutsideSections(),
              (std::vector<std::string>{"Port", "Host"}));
}

// Writing a key changes its own line and nothing else: other lines keep their own line ends, and a last
// line without one stays so.
TEST(IniFileTest, WritingAKeyKeepsEveryOtherByte) {
    TempFolder folder;
    const std::string before = "; mine\n[S]\r\n k = old \r\n\n[T]\r\nx=1";
    folder.write("a.ini", before);
    IniFile ini(folder.path() / "a.ini");
    ini.write("S", "K", "new");
    EXPECT_EQ(folder.read("a.ini"), "; mine\n[S]\r\nk=new\r\n\n[T]\r\nx=1");
    ini.write("T", "y", "2");
    // The former last line needs a line end before y can follow. It gets LF, like the file's first
    // line, although three of the five existing line ends are CRLF.
    EXPECT_EQ(folder.read("a.ini"), "; mine\n[S]\r\nk=new\r\n\n[T]\r\nx=1\ny=2\n");

    // One load answers every key from what it read.
    const IniFile::Snapshot snapshot = ini.load();
    folder.write("a.ini", "");
    EXPECT_EQ(snapshot.read("s", "K"), "new");
    EXPECT_EQ(snapshot.readString("T", "z", "none"), "none");
}

}  // namespace

// A lone CR ends a line for the writer as for the reader, so a key written after it reads back.
TEST(IniFileTest, LoneCarriageReturnEndsALineForWritingAsForReading) {
    TempFolder folder;
    folder.write("a.ini", "[FTP]\r\nHT0x\r\r\x12");
    IniFile ini(folder.path() / "a.ini");
    ini.write("FTP", "HTTP-Host", "z081");
    EXPECT_EQ(ini.read("FTP", "HTTP-Host"), "z081");
    // The first CR ends "HT0x", the second makes an empty line, and byte 12 is the section's last
    // line. That line has no end of its own, so it is given CRLF before the new key follows.
    EXPECT_EQ(folder.read("a.ini"), "[FTP]\r\nHT0x\r\r\x12\r\nHTTP-Host=z081\r\n");
}

}  // namespace dedar::shell
