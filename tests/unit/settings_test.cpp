// The settings file beside the launcher.
#include "core/settings.hpp"

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace qg {
namespace {

// The scratch directory starts without the file, so the loader must cope with a path that leads
// nowhere. A default-constructed Settings is the yardstick, which lets defaults change without
// touching this test. The exception is scramble_offset, held against the literal 0x2B (43), so a
// changed default there fails here.
TEST(LoadSettings, MissingFileGivesTheDefaults) {
  test::ScratchDir dir;
  const Settings s = LoadSettings(PathFromUtf8(dir / "questgate.ini"));
  const Settings defaults;
  EXPECT_EQ(s.blog_prefix, defaults.blog_prefix);
  EXPECT_EQ(s.album_port, defaults.album_port);
  EXPECT_EQ(s.scramble_offset, 0x2B);
  EXPECT_EQ(s.http_timeout_ms, defaults.http_timeout_ms);
}

TEST(LoadSettings, ReadsEveryKeyOfItsSection) {
  test::ScratchDir dir;
  dir.Write("q.ini",
            "\xEF\xBB\xBF; operator overrides\r\n"
            "[Other]\r\n"
            "blog_prefix = http://wrong.example/\r\n"
            "[ QUESTGATE ]\r\n"
            "Blog_Prefix = http://BLOG.example/\r\n"
            "album_marker=\"photo.example/\"\n"
            "album_host = img.example\n"
            "album_port = 8080\n"
            "scramble_offset = 0x10\n"
            "# timeouts\n"
            "http_timeout_ms = 2500\n"
            "connect_timeout_ms = 1000\n"
            "receive_timeout_ms = 3000\n"
            "probe_timeout_ms = 400\n"
            "client_poll_timeout_ms = 600\n"
            "log_detail = 1\n"
            "client_check_interval_ms = 9000\n"
            "client_start_timeout_ms = 4000\n"
            "low_speed_bytes_per_second = 0\n"
            "low_speed_time_ms = 20000\n"
            "list_refresh_ms = 700\n"
            "download_connections = 1\n");
  const Settings s = LoadSettings(PathFromUtf8(dir / "q.ini"));
  EXPECT_EQ(s.blog_prefix, "http://BLOG.example/");
  EXPECT_EQ(s.album_marker, "photo.example/");
  EXPECT_EQ(s.album_host, "img.example");
  EXPECT_EQ(s.album_port, 8080);
  EXPECT_EQ(s.scramble_offset, 0x10);
  EXPECT_EQ(s.http_timeout_ms, 2500);
  EXPECT_EQ(s.connect_timeout_ms, 1000);
  EXPECT_EQ(s.receive_timeout_ms, 3000);
  EXPECT_EQ(s.probe_timeout_ms, 400);
  EXPECT_EQ(s.client_poll_timeout_ms, 600);
  EXPECT_TRUE(s.log_detail);
  EXPECT_FALSE(Settings().log_detail);
  EXPECT_EQ(s.client_check_interval_ms, 9000);
  EXPECT_EQ(s.client_start_timeout_ms, 4000);
  EXPECT_EQ(s.low_speed.bytes_per_second, 0);
  EXPECT_EQ(s.low_speed.window_ms, 20000);
  EXPECT_EQ(s.list_refresh_ms, 700);
  EXPECT_EQ(s.download_connections, 1);
  EXPECT_EQ(Settings().download_connections, 4);
}

TEST(LoadSettings, InvalidValuesKeepTheirDefaultsAndSpareTheOthers) {
  test::ScratchDir dir;
  dir.Write("q.ini",
            "[Questgate]\n"
            "album_port = 70000\n"
            "scramble_offset = 256\n"
            "http_timeout_ms = -5\n"
            "connect_timeout_ms = 12abc\n"
            "receive_timeout_ms =\n"
            "probe_timeout_ms = 0\n"
            "client_check_interval_ms = -1\n"
            "download_connections = 0\n"
            "no equals sign here\n"
            "unknown_key = 1\n"
            "client_poll_timeout_ms = 0x20\n");
  const Settings s = LoadSettings(PathFromUtf8(dir / "q.ini"));
  const Settings defaults;
  EXPECT_EQ(s.album_port, defaults.album_port);
  EXPECT_EQ(s.scramble_offset, defaults.scramble_offset);
  EXPECT_EQ(s.http_timeout_ms, defaults.http_timeout_ms);
  EXPECT_EQ(s.connect_timeout_ms, defaults.connect_timeout_ms);
  EXPECT_EQ(s.receive_timeout_ms, defaults.receive_timeout_ms);
  EXPECT_EQ(s.probe_timeout_ms, defaults.probe_timeout_ms);
  EXPECT_EQ(s.client_check_interval_ms, defaults.client_check_interval_ms);
  EXPECT_EQ(s.download_connections, defaults.download_connections);
  EXPECT_EQ(s.client_poll_timeout_ms, 32);
}

TEST(CurrentSettings, HoldsWhatWasSet) {
  Settings s;
  s.blog_prefix = "http://set.example/";
  // The current settings outlive this test, so they are copied first and put back at the end.
  // EXPECT_EQ does not leave the function, so they are restored even when the check fails.
  const Settings saved = CurrentSettings();
  SetCurrentSettings(s);
  EXPECT_EQ(CurrentSettings().blog_prefix, "http://set.example/");
  SetCurrentSettings(saved);
}

}  // namespace
}  // namespace qg
