#include "submission/curl_library.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

constexpr int tls = CURL_VERSION_SSL;
constexpr int tlsAndHttp2 = CURL_VERSION_SSL | CURL_VERSION_HTTP2;

TEST(CurlFeatures, FollowTheReleaseAndItsBuild) {
  const struct {
    unsigned version;
    int features;
    CurlFeatures expected;
  } cases[] = {
      // macOS 11 on Intel: no curl_multi_poll, no text protocol list, no quick exit.
      {0x074001, tls, {false, false, false, false}},
      {0x073d00, tlsAndHttp2, {true, false, false, false}},
      {0x074200, tls, {false, false, false, true}},
      {0x075500, tlsAndHttp2, {true, true, false, true}},
      {0x075700, tls, {false, true, true, true}},
      // Debian 12.
      {0x075801, tlsAndHttp2, {true, true, true, true}},
      {0x080b00, tlsAndHttp2, {true, true, true, true}},
  };
  for (const auto& c : cases) {
    const Expected<CurlFeatures> features = curlFeatures(c.version, c.features);
    ASSERT_TRUE(features.ok()) << std::hex << c.version;
    EXPECT_EQ(features.value().http2, c.expected.http2) << std::hex << c.version;
    EXPECT_EQ(features.value().protocolsText, c.expected.protocolsText) << std::hex << c.version;
    EXPECT_EQ(features.value().quickExit, c.expected.quickExit) << std::hex << c.version;
    EXPECT_EQ(features.value().multiPoll, c.expected.multiPoll) << std::hex << c.version;
  }
}

TEST(CurlFeatures, RefuseAnOldReleaseOrOneWithoutTls) {
  const struct {
    unsigned version;
    int features;
    const char* error;
  } cases[] = {
      {0x073c00, tlsAndHttp2, "libcurl 7.60.0 is too old, 7.61.0 or newer is needed"},
      {0x071300, tls, "libcurl 7.19.0 is too old, 7.61.0 or newer is needed"},
      {0x075801, CURL_VERSION_HTTP2, "libcurl 7.88.1 is built without TLS"},
  };
  for (const auto& c : cases) {
    const Expected<CurlFeatures> features = curlFeatures(c.version, c.features);
    ASSERT_FALSE(features.ok()) << std::hex << c.version;
    EXPECT_EQ(features.error(), c.error);
  }
}

}  // namespace
}  // namespace checksum_submit
