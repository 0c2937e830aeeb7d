#include "registry/request.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";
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

TEST(ChecksumFromForm, TakesExactlyOneSha256Field) {
  const std::string upper = "DEAC66CCB79F6D31C0FA7D358DE48E083C15C02FF50EC1EBD4B64314B9E6E196";
  for (const std::string& body :
       {"sha256=" + sum, "sha256=" + upper, "sha%32%35%36=" + sum, "sha256=%64" + sum.substr(1)}) {
    EXPECT_EQ(checksumFromForm(body), sum) << body;
  }
  for (const std::string& body : std::vector<std::string>{
           std::string(),
           "sha256=",
           "sha256",
           sum,
           "sha256=" + sum.substr(1),
           "sha256=" + sum + "0",
           "sha256=" + sum + "\n",
           "sha256=" + sum + "&",
           "sha256=" + sum + "&sha256=" + sum,
           "x=1&sha256=" + sum,
           "SHA256=" + sum,
           "sha256=+" + sum.substr(1),
           "sha256=%6",
           "sha256=" + sum.substr(2) + "%g1",
           "sha256==" + sum,
           "md5=" + sum,
       }) {
    EXPECT_EQ(checksumFromForm(body), std::nullopt) << body;
  }
}

}  // namespace
}  // namespace checksum_submit
