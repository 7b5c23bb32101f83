// Cutting the server list out of a fetched page and storing it.
#include "update/list_fetch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "app/list_signature.hpp"
#include "qgtool/list_maker.hpp"
#include "support/scratch_dir.hpp"
#include "platform/http_client.hpp"
#include "app/list_guard.hpp"

namespace qg {
namespace {

TEST(IsBlogAddress, ComparesThePrefixLengthWithoutCase) {
  const std::string prefix = "http://blog.sina.com/";
  struct Case {
    const char* address;
    bool blog;
  };
  const Case cases[] = {
      {"http://blog.sina.com/s/blog_123.html", true},
      {"HTTP://BLOG.SINA.COM/S/BLOG_123.HTML", true},
      {"http://blog.sina.com/", true},
      {"http://blog.sina.com", false},  // shorter than the prefix
      {"http://blog.sina.com.evil/x", false},
      {"http://lists.example/blog.sina.com/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBlogAddress(c.address, prefix), c.blog) << c.address;
  // An empty prefix must match no address, although every string begins with the empty one.
  // Otherwise a blank setting would treat each page as a blog post.
  EXPECT_FALSE(IsBlogAddress("http://anything/", ""));
  EXPECT_TRUE(IsBlogAddress("http://b.example/x", "http://B.example/"));
}

TEST(CutListDocument, Table) {
  struct Case {
    const char* what;
    std::string text;
    // Nullopt means the markers were not found in order, while an empty string means they were
    // found with nothing but blanks between. The first leaves the stored file alone, the second
    // empties it.
    std::optional<std::string> file;
  };
  // The piece between the markers loses blanks and control characters at both ends, its line ends
  // become CR LF, and one CR LF is added unless nothing is left. In "<a>\n\n\r\n</a>" the LF, LF
  // and CR LF count as three line ends, so two blank lines survive.
  const Case cases[] = {
      {"text around the markers", "junk $BEGIN <List>\r\n<a/>\r\n</List> $END trailer",
       "<List>\r\n<a/>\r\n</List>\r\n"},
      {"LF line ends become CR LF", "$BEGIN\n<List>\n<a/>\n</List>\n$END", "<List>\r\n<a/>\r\n</List>\r\n"},
      {"CR line ends become CR LF", "$BEGIN<a>\r<b/>\r</a>$END", "<a>\r\n<b/>\r\n</a>\r\n"},
      {"blank lines kept inside", "$BEGIN<a>\n\n\r\n</a>$END", "<a>\r\n\r\n\r\n</a>\r\n"},
      {"control characters trimmed", "$BEGIN\t\x01 <a/>\x1f\r\n $END", "<a/>\r\n"},
      {"blanks only: empty file", "$BEGIN \r\n\t $END", ""},
      {"nothing between", "$BEGIN$END", ""},
      {"first markers count", "$BEGIN<a/>$END<b/>$BEGIN<c/>$END", "<a/>\r\n"},
      {"$END before $BEGIN only", "$END <a/> $BEGIN <b/>", std::nullopt},
      {"no $BEGIN", "<List/>$END", std::nullopt},
      {"no $END", "$BEGIN<List/>", std::nullopt},
      {"markers are case-sensitive", "$begin<List/>$end", std::nullopt},
      {"empty answer", "", std::nullopt},
      {"GBK bytes pass unchanged", "$BEGIN<a n=\"服务器\"/>$END", "<a n=\"服务器\"/>\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutListDocument(c.text), c.file) << c.what;
}

// Serves the page from memory, so a test sets `answer` and then fetches without a network.
class FakeHttp : public HttpClient {
 public:
  HttpText GetText(const std::string& url) override {
    requested = url;
    if (fail) throw std::runtime_error("reset");
    return {answer, ""};
  }
  std::string answer;
  std::string requested;
  bool fail = false;
};

class FetchListTest : public ::testing::Test {
 protected:
  // Passes no guard, so unsigned lists are stored in the tests built directly on this fixture.
  ListFetchResult Fetch(const std::string& address) {
    return FetchListToFile(http_, address, PathFromUtf8(cache_), settings_);
  }
  // Must stay declared before `cache_`, whose initializer builds its path from this folder.
  test::ScratchDir dir_;
  std::string cache_ = dir_ / "1.xml";
  Settings settings_;
  FakeHttp http_;
};

// The address does not have the blog prefix, so the cut is made in the raw page and the `<b>` tags
// between the markers reach the file.
TEST_F(FetchListTest, PlainAnswerIsStoredAsFetchedMarkupIncluded) {
  http_.answer = "<html><body><p>$BEGIN<List><b>x</b></List>$END</p></body></html>";
  const ListFetchResult result = Fetch("http://lists.example/list.html");
  EXPECT_FALSE(result.blog);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(dir_.Read("1.xml"), "<List><b>x</b></List>\r\n");
  // No file with the extra .new ending may remain beside the cache once the fetch has returned.
  EXPECT_FALSE(dir_.Exists("1.xml.new"));
}

// The title holds a marker pair of its own. Since the first markers count, cutting before
// rendering would store "nope". Rendering drops the title, turns `<br>` into line breaks and
// `&nbsp;` into a plain blank, and decodes the escaped tags.
TEST_F(FetchListTest, BlogAddressInUpperCaseIsRenderedFirst) {
  http_.answer =
      "<html><head><title>$BEGIN nope $END</title></head><body><div class=post>"
      "$BEGIN<br>&lt;List&gt;<br>&nbsp;&lt;Item Name=&quot;a&quot;/&gt;<br>&lt;/List&gt;<br>$END"
      "</div></body></html>";
  const ListFetchResult result = Fetch("HTTP://BLOG.SINA.COM/s/blog_1.html");
  EXPECT_TRUE(result.blog);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(dir_.Read("1.xml"), "<List>\r\n <Item Name=\"a\"/>\r\n</List>\r\n");
}

TEST_F(FetchListTest, NothingFetchedOrNoMarkersLeavesTheFileAlone) {
  dir_.Write("1.xml", "previous list");
  for (const char* answer : {"", "no markers at all", "$END before $BEGIN"}) {
    http_.answer = answer;
    EXPECT_FALSE(Fetch("http://lists.example/").written) << answer;
    EXPECT_EQ(dir_.Read("1.xml"), "previous list") << answer;
  }
}

// Unlike a page without markers, this counts as a list that was written: the old content goes and
// a file of zero length stays.
TEST_F(FetchListTest, BlanksBetweenTheMarkersEmptyTheFile) {
  dir_.Write("1.xml", "previous list");
  http_.answer = "$BEGIN \r\n $END";
  EXPECT_TRUE(Fetch("http://lists.example/").written);
  EXPECT_TRUE(dir_.Exists("1.xml"));
  EXPECT_EQ(dir_.Read("1.xml"), "");
}

// The failure has to reach the caller as an exception, because a false `written` would look just
// like a page without markers.
TEST_F(FetchListTest, AFolderThatCannotTakeTheFileIsAnError) {
  http_.answer = "$BEGIN<List/>$END";
  EXPECT_THROW(FetchListToFile(http_, "http://x/", PathFromUtf8(dir_ / "no/such/folder/1.xml"), settings_),
               std::runtime_error);
}

// --- a launcher whose brand carries a list key ------------------------------

class GuardedFetchTest : public FetchListTest {
 protected:
  // Runs after the member initializers, so the zeroed keys are filled with a fresh pair for each
  // test.
  GuardedFetchTest() { GenerateListKeys(public_key_, secret_key_); }

  // A published list with one update item whose address is `url`, as the
  // list host serves it.
  std::string Answer(const std::string& url, std::optional<std::uint64_t> serial) const {
    // `url` goes into the XML text unescaped, so it must not contain quotes or ampersands.
    std::string list = qgtool::MakePublishedList(
        "<List><ServerList><G Name=\"g\"><S Name=\"s\"><E Addrs=\"1.2.3.4\" Port=\"7000\">e</E></S></G>"
        "</ServerList><UpDate><I SDir=\"\" FName=\"a.dat\" DUrl=\"" + url + "\" Check=\"1\" Date=\"0\" VAR=\"0\" "
        "MD5=\"\" ID=\"\">a</I></UpDate></List>\n", false);
    // Signing comes after publishing, because the signature is made over the values as read from
    // the published document. Without a serial the list stays unsigned.
    if (serial) list = SignListDocument(list, secret_key_, *serial);
    return "<html>$BEGIN" + list + "$END</html>";
  }

  ListFetchResult GuardedFetch(const std::string& answer) {
    http_.answer = answer;
    // A new guard for each fetch means the last accepted serial carries over only through the
    // serial file.
    ListGuard guard = Guard();
    return FetchListToFile(http_, "http://lists.example/", PathFromUtf8(cache_), settings_, &guard);
  }

  ListGuard Guard() const { return ListGuard(public_key_, PathFromUtf8(serial_path_)); }

  ListPublicKey public_key_{};
  ListSecretKey secret_key_{};
  std::string serial_path_ = dir_ / "questgate.1.serial";
};

TEST_F(GuardedFetchTest, AnAcceptedListIsStoredWithItsSerial) {
  const ListFetchResult result = GuardedFetch(Answer("http://dl/a.dat", 500));
  EXPECT_TRUE(result.written) << result.refusal;
  EXPECT_FALSE(result.refused);
  EXPECT_EQ(dir_.Read("questgate.1.serial"), "500\r\n");
  EXPECT_EQ(Guard().AcceptedSerial(), 500u);
  // The cache file passes the same check when it is read.
  EXPECT_TRUE(Guard().Check(dir_.Read("1.xml")).Accepted());
  // The same list fetched again is still good.
  EXPECT_TRUE(GuardedFetch(Answer("http://dl/a.dat", 500)).written);
}

TEST_F(GuardedFetchTest, ARefusedListLeavesCacheAndSerialAlone) {
  ASSERT_TRUE(GuardedFetch(Answer("http://dl/a.dat", 500)).written);
  const std::string cached = dir_.Read("1.xml");
  const struct {
    const char* what;
    std::string answer;
    const char* reason;
  } cases[] = {
      {"unsigned", Answer("http://dl/a.dat", std::nullopt), "carries no signature"},
      {"older", Answer("http://dl/a.dat", 499), "older than the last accepted"},
      {"another address", [&] {
         std::string signed_list = Answer("http://dl/a.dat", 600);
         const std::string other = Answer("http://dl/b.dat", std::nullopt);
         const std::size_t a = signed_list.find("DUrl=\""), b = other.find("DUrl=\"");
         const std::size_t a_end = signed_list.find('"', a + 6), b_end = other.find('"', b + 6);
         return signed_list.replace(a, a_end - a, other.substr(b, b_end - b));
       }(), "does not match"},
  };
  for (const auto& c : cases) {
    const ListFetchResult result = GuardedFetch(c.answer);
    EXPECT_TRUE(result.refused) << c.what;
    EXPECT_FALSE(result.written) << c.what;
    // The reason text shows which rule refused the list; `refused` alone would be true for a
    // different one too.
    EXPECT_NE(result.refusal.find(c.reason), std::string::npos) << c.what << ": " << result.refusal;
    EXPECT_EQ(dir_.Read("1.xml"), cached) << c.what;
    EXPECT_EQ(Guard().AcceptedSerial(), 500u) << c.what;
  }
}

// One guard sees each new content, so the file is read again on every call. Anything that is not a
// whole 64-bit number yields 0: 18446744073709551615 still fits, one more does not.
TEST(ListGuard, ReadsTheStoredSerialOrZero) {
  test::ScratchDir dir;
  const ListGuard guard(ListPublicKey{}, PathFromUtf8(dir / "s.serial"));
  EXPECT_EQ(guard.AcceptedSerial(), 0u);  // no file yet
  const struct {
    std::string content;
    std::uint64_t serial;
  } cases[] = {{"123\r\n", 123}, {"123", 123}, {"18446744073709551615\r\n", UINT64_MAX},
               {"18446744073709551616", 0}, {"12a", 0}, {"", 0}, {std::string(100, '1'), 0}};
  for (const auto& c : cases) {
    dir.Write("s.serial", c.content);
    EXPECT_EQ(guard.AcceptedSerial(), c.serial) << c.content;
  }
  // The second argument enters the file name unchanged, trailing blank included.
  EXPECT_EQ(ListSerialPath(u"C:\\game\\", "7 "), u"C:\\game\\questgate.7 .serial");
}

// Going from 10000 bytes to five would reveal a leftover tail if the old content were only
// overwritten at its start. Empty content still creates the file.
TEST(ReplaceFileContents, ReplacesAnExistingFileWhole) {
  test::ScratchDir dir;
  dir.Write("f.txt", std::string(10000, 'a'));
  ReplaceFileContents(PathFromUtf8(dir / "f.txt"), "short");
  EXPECT_EQ(dir.Read("f.txt"), "short");
  ReplaceFileContents(PathFromUtf8(dir / "g.txt"), "");
  EXPECT_TRUE(dir.Exists("g.txt"));
  EXPECT_EQ(dir.Read("g.txt"), "");
}

}  // namespace
}  // namespace qg
