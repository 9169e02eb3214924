// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "test_server.h"
#include "webwire/rest_client.h"

namespace Webwire {
namespace {

// A self-signed certificate for "localhost" and 127.0.0.1, made for this test only. No
// system trusts it, which is the point.
constexpr const char* kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBnDCCAUGgAwIBAgIUJq011mc1qkhwBjWnR95jEiwdfgQwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIxMDA0NDk0NFoYDzIxMjYxMTE2
MDQ0OTQ0WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQU24/dwORSE34B5c0w3rHJ+TaqmvFDSdLNouF9zcelu8oPnpZjW1Cx
6IZPmHocHAqrTKKn2kw38eJmLTDKjLelo28wbTAdBgNVHQ4EFgQUQC+0l7E7W1Hd
Fr0FlUSulqUva2swHwYDVR0jBBgwFoAUQC+0l7E7W1HdFr0FlUSulqUva2swDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARgglsb2NhbGhvc3SHBH8AAAEwCgYIKoZI
zj0EAwIDSQAwRgIhAJdx7TVALFh/Wg1UV00qr4K86vN1RVQ0oXub3L9Mom8+AiEA
0uOPtDrjgQDymcMuMzsq/SIUVNwViL/K7rsuBWtGoVg=
-----END CERTIFICATE-----
)";
constexpr const char* kPrivateKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgrNnvqURizYNRCZ3Y
gV+uzlkKUKZtzn1llZ+Swp998wOhRANCAAQU24/dwORSE34B5c0w3rHJ+TaqmvFD
SdLNouF9zcelu8oPnpZjW1Cx6IZPmHocHAqrTKKn2kw38eJmLTDKjLel
-----END PRIVATE KEY-----
)";

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("webwire-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "cert.pem") << kCertificate;
    std::ofstream(folder_ / "key.pem") << kPrivateKey;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

TEST_F(TlsTest, UntrustedCertificateIsRefused) {
  auto https = std::make_unique<httplib::SSLServer>((folder_ / "cert.pem").c_str(),
                                                    (folder_ / "key.pem").c_str());
  ASSERT_TRUE(https->is_valid());
  https->Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secret", "text/plain");
  });
  webwire_test::test_server server(std::move(https));
  ASSERT_TRUE(server.Start());

  rest_client client;
  ASSERT_EQ(client.Connect("localhost", true, static_cast<std::uint16_t>(server.port())), S_OK);
  memory_data_provider empty;
  handle request;
  EXPECT_EQ(client.OpenRequest(request, "/", empty, "GET"), E_INTERNET_INVALID_CA);
  EXPECT_FALSE(request);
}

TEST_F(TlsTest, PlainServerIsNoSecureServer) {
  webwire_test::routed_server server;
  ASSERT_TRUE(server.Start());
  rest_client client;
  ASSERT_EQ(client.Connect("127.0.0.1", true, static_cast<std::uint16_t>(server.port())), S_OK);
  memory_data_provider empty;
  handle request;
  EXPECT_EQ(client.OpenRequest(request, "/sized?size=1", empty, "GET"),
            E_INTERNET_SECURITY_CHANNEL_ERROR);
  EXPECT_FALSE(request);
}

}  // namespace
}  // namespace Webwire
