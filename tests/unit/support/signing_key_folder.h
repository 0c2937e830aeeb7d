#pragma once

#include <gtest/gtest.h>

#include <string>

#include "registry/store/signing_key.h"
#include "support/temporary_folder.h"

namespace checksum_submit {

// A temporary folder in which a test makes the signing keys it needs.
class SigningKeyFolderTest : public TemporaryFolderTest {
 protected:
  // A new key, written to `name` in the folder and read back.
  SigningKey newKey(const std::string& name) {
    EXPECT_TRUE(createSigningKey(pathOf(name)).ok());
    auto key = SigningKey::read(pathOf(name));
    EXPECT_TRUE(key.ok()) << key.error();
    return key.value();
  }
};

}  // namespace checksum_submit
