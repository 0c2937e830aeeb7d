#include "registry/request.h"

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

}  // namespace
}  // namespace checksum_submit
