#include "registry/http/request.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

constexpr const char* form = "application/x-www-form-urlencoded";

TEST(RefusalFromHead, DecidesWhatTheHeadAloneDecides) {
  const struct {
    RequestHead head;
    std::optional<int> status;
  } cases[] = {
      {{"POST", "/api/v1/checksum", form, "71"}, std::nullopt},
      {{"POST", "/api/v1/checksum", form, std::nullopt}, std::nullopt},
      {{"POST", "/api/v1/checksum", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "1024"},
       std::nullopt},
      {{"POST", "/", form, "71"}, 404},
      {{"POST", "/api/v1/checksum/", form, "71"}, 404},
      {{"GET", "/api/v1/checksumx", std::nullopt, std::nullopt}, 404},
      {{"GET", "/api/v1/checksum", std::nullopt, std::nullopt}, 405},
      {{"PUT", "/api/v1/checksum", form, "71"}, 405},
      {{"post", "/api/v1/checksum", form, "71"}, 405},
      {{"POST", "/api/v1/checksum", std::nullopt, "71"}, 415},
      {{"POST", "/api/v1/checksum", "text/plain", "71"}, 415},
      {{"POST", "/api/v1/checksum", "multipart/form-data; boundary=x", "71"}, 415},
      {{"POST", "/api/v1/checksum", "application/x-www-form-urlencodedx", "71"}, 415},
      {{"POST", "/api/v1/checksum", form, "1025"}, 413},
      {{"POST", "/api/v1/checksum", form, "99999999999999999999999"}, 413},
      {{"POST", "/api/v1/checksum", "text/plain", "5000"}, 415},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusalFromHead(c.head), c.status)
        << c.head.method << " " << c.head.path << " " << c.head.contentType.value_or("-") << " "
        << c.head.contentLength.value_or("-");
  }
}

TEST(AmbiguousFraming, RefusesEveryHeadWithTwoReadingsOfTheBodysEnd) {
  const struct {
    const char* version;
    HeaderFields fields;
    bool ambiguous;
  } cases[] = {
      {"HTTP/1.1", {{"Host", "x"}, {"Content-Length", "71"}}, false},
      {"HTTP/1.1", {{"content-length", " 71 "}}, false},
      {"HTTP/1.1", {{"Transfer-Encoding", "chunked"}}, false},
      {"HTTP/1.1", {{"Transfer-Encoding", "Chunked"}}, false},
      {"HTTP/1.0", {{"Content-Length", "71"}}, false},
      {"HTTP/1.1", {}, false},
      {"HTTP/1.1", {{"Content-Length", "71"}, {"Transfer-Encoding", "chunked"}}, true},
      {"HTTP/1.1", {{"Transfer-Encoding", "chunked"}, {"content-length", "0"}}, true},
      {"HTTP/1.1", {{"Content-Length", "0"}, {"Content-Length", "71"}}, true},
      {"HTTP/1.1", {{"Content-Length", "71"}, {"Content-Length", "71"}}, true},
      {"HTTP/1.1", {{"Content-Length", "71, 71"}}, true},
      {"HTTP/1.1", {{"Content-Length", "+71"}}, true},
      {"HTTP/1.1", {{"Content-Length", ""}}, true},
      {"HTTP/1.1", {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, true},
      {"HTTP/1.1", {{"Transfer-Encoding", "gzip, chunked"}}, true},
      {"HTTP/1.1", {{"Transfer-Encoding", "identity"}}, true},
      {"HTTP/1.0", {{"Transfer-Encoding", "chunked"}}, true},
      {"HTTP/1.1", {{"Transfer-Encoding ", "chunked"}, {"Content-Length", "71"}}, true},
      {"HTTP/1.1", {{"Content Length", "71"}}, true},
      {"HTTP/1.1", {{"X-A\tB", "1"}}, true},
      {"HTTP/1.1", {{"", "1"}}, true},
  };
  for (const auto& c : cases) {
    std::string shown = c.version;
    for (const auto& [name, value] : c.fields) {
      shown += " [" + name + ": " + value + "]";
    }
    EXPECT_EQ(ambiguousFraming(c.version, c.fields), c.ambiguous) << shown;
  }
}

TEST(HeadHidesBytes, FindsBytesTheFieldsDoNotAccountFor) {
  const HeaderFields fields = {{"Host", "x"}, {"Content-Length", "0"}};
  // "POST / HTTP/1.1\r\n" "Host: x\r\n" "Content-Length: 0\r\n" "\r\n"
  const std::size_t plain = 17 + 9 + 19 + 2;
  const struct {
    std::size_t received;
    HeaderFields fields;
    bool hides;
  } cases[] = {
      {plain, fields, false},
      // "Host:x", no blank after the colon.
      {plain - 1, fields, false},
      // "Content-Length: 0\0" and more: the parser kept the value up to the NUL.
      {plain + 1, fields, true},
      {plain + 3, fields, true},
      // "Transfer-Encoding:\r\n chunked" read as one field with an empty value.
      {plain + 30,
       {{"Host", "x"}, {"Content-Length", "0"}, {"Transfer-Encodingchunked", ""}},
       true},
      {plain + 28,
       {{"Host", "x"}, {"Content-Length", "0"}, {"Transfer-Encodingchunked", ""}},
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headHidesBytes(c.received, "POST", "/", "HTTP/1.1", c.fields), c.hides) << c.received;
  }
}

TEST(CrossSite, RefusesWhatABrowserSendsForAnotherSitesPage) {
  const struct {
    HeaderFields fields;
    bool crossSite;
  } cases[] = {
      // The tool sends neither header.
      {{{"Host", "submit.zpx.pl"}, {"Content-Type", "x"}}, false},
      {{{"Host", "submit.zpx.pl"}, {"Origin", "https://submit.zpx.pl"}}, false},
      {{{"Host", "Submit.ZPX.pl:8443"}, {"origin", "https://submit.zpx.pl:8443"}}, false},
      // Behind nginx the Host has no port.
      {{{"Host", "submit.zpx.pl"}, {"Origin", "https://submit.zpx.pl:8443"}}, false},
      {{{"Host", "[::1]:80"}, {"Origin", "http://[::1]:80"}}, false},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"}}, false},
      {{{"Host", "submit.zpx.pl"}, {"Origin", "https://evil.example"}}, true},
      {{{"Host", "submit.zpx.pl"}, {"Origin", "https://submit.zpx.pl.evil.example"}}, true},
      {{{"Host", "submit.zpx.pl"}, {"Origin", "null"}}, true},
      {{{"Host", "submit.zpx.pl"}, {"Origin", ""}}, true},
      {{{"Origin", "https://submit.zpx.pl"}}, true},
      {{{"Host", "submit.zpx.pl"},
        {"Origin", "https://submit.zpx.pl"},
        {"Origin", "https://evil.example"}},
       true},
      {{{"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"sec-fetch-site", "same-site"}}, true},
      {{{"Sec-Fetch-Site", "none"}}, true},
      {{{"Sec-Fetch-Mode", "no-cors"}}, true},
      {{{"Sec-Fetch-Dest", "empty"}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "cross-site"}}, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.fields) {
      shown += " [" + name + ": " + value + "]";
    }
    EXPECT_EQ(crossSite(c.fields), c.crossSite) << shown;
  }
}

}  // namespace
}  // namespace checksum_submit
