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

TEST(ChooseTlsBackend, PrefersTheOpenSslFamilyElseTheFirst) {
  const curl_ssl_backend secureTransport{CURLSSLBACKEND_SECURETRANSPORT, "secure-transport"};
  const curl_ssl_backend libreSsl{CURLSSLBACKEND_OPENSSL, "openssl"};
  const curl_ssl_backend gnuTls{CURLSSLBACKEND_GNUTLS, "gnutls"};
  const curl_ssl_backend schannel{CURLSSLBACKEND_SCHANNEL, "schannel"};
  // Apple's list: Secure Transport first, LibreSSL (its default) second.
  const curl_ssl_backend* apple[] = {&secureTransport, &libreSsl, nullptr};
  const curl_ssl_backend* debianGnuTls[] = {&gnuTls, nullptr};
  const curl_ssl_backend* secureTransportOnly[] = {&secureTransport, nullptr};
  const curl_ssl_backend* windows[] = {&schannel, &libreSsl, nullptr};
  const struct {
    const curl_ssl_backend* const* available;
    curl_sslbackend id;
    const char* name;
  } cases[] = {
      {apple, CURLSSLBACKEND_OPENSSL, "openssl"},
      {debianGnuTls, CURLSSLBACKEND_GNUTLS, "gnutls"},
      {secureTransportOnly, CURLSSLBACKEND_SECURETRANSPORT, "secure-transport"},
      {windows, CURLSSLBACKEND_OPENSSL, "openssl"},
  };
  for (const auto& c : cases) {
    const Expected<TlsBackend> chosen = chooseTlsBackend(c.available);
    ASSERT_TRUE(chosen.ok()) << c.name;
    EXPECT_EQ(chosen.value().id, c.id);
    EXPECT_EQ(chosen.value().name, c.name);
  }
  // A libcurl without TLS lists nothing; an old single-backend one gives no list at all.
  const curl_ssl_backend* none[] = {nullptr};
  for (const curl_ssl_backend* const* available :
       {none, static_cast<const curl_ssl_backend**>(nullptr)}) {
    const Expected<TlsBackend> chosen = chooseTlsBackend(available);
    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(chosen.error(), "libcurl has no TLS backend to choose");
  }
}

TEST(ReadsRootFolder, OnlyBackendsThatTakeCaPath) {
  for (const curl_sslbackend backend : {CURLSSLBACKEND_OPENSSL, CURLSSLBACKEND_GNUTLS,
                                        CURLSSLBACKEND_WOLFSSL, CURLSSLBACKEND_MBEDTLS}) {
    EXPECT_TRUE(readsRootFolder(backend)) << backend;
  }
  for (const curl_sslbackend backend : {CURLSSLBACKEND_SECURETRANSPORT, CURLSSLBACKEND_SCHANNEL,
                                        CURLSSLBACKEND_RUSTLS, CURLSSLBACKEND_NONE}) {
    EXPECT_FALSE(readsRootFolder(backend)) << backend;
  }
}

}  // namespace
}  // namespace checksum_submit
