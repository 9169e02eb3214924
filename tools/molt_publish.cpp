// SPDX-License-Identifier: GPL-3.0-or-later
// molt-publish: prepares a release folder for molt-server.
#include <CLI/CLI.hpp>
#include <iostream>

#include "molt/list_signature.h"
#include "molt/signing_key.h"
#include "tools/molt/publish.h"

// Key tasks come first: --new-key or --public-key prints a public key and publishes nothing;
// otherwise both folders are needed.
int main(int argc, char** argv) {
  CLI::App app(
      "Writes the hash list, the signature archive and the files of a release for molt-server");
  std::string release, publish, keyFile, newKey, publicOf;
  std::uint64_t number = 0;
  app.add_option("RELEASE_FOLDER", release, "the files as clients should have them");
  app.add_option("PUBLISH_FOLDER", publish, "where molt-server finds them");
  app.add_option("--key", keyFile, "sign the hash list with this Ed25519 private key (PEM)");
  app.add_option("--new-key", newKey,
                 "make a new private key in this file and print its public key");
  app.add_option("--public-key", publicOf, "print the public key of this private key");
  app.add_option("--release", number,
                 "the release number the list carries (default: one above the folder's); "
                 "clients refuse a list numbered below one they took");
  CLI11_PARSE(app, argc, argv);

  std::string error;
  if (!newKey.empty() || !publicOf.empty()) {
    // With both given, --new-key wins and --public-key is ignored.
    auto key = newKey.empty() ? Molt::SigningKey::Load(publicOf, &error)
                              : Molt::SigningKey::Generate(newKey, &error);
    if (!key) {
      std::cerr << "molt-publish: " << error << "\n";
      return 1;
    }
    std::cout << key->PublicKeyHex() << "\n";
    return 0;
  }
  // Missing folders exit with 2 after the help, apart from 1 for a failure.
  if (release.empty() || publish.empty()) {
    std::cerr << app.help();
    return 2;
  }
  std::optional<Molt::SigningKey> key;
  // Without --key the key stays empty and Publish gets null, for an unsigned list.
  if (!keyFile.empty() && !(key = Molt::SigningKey::Load(keyFile, &error))) {
    std::cerr << "molt-publish: " << error << "\n";
    return 1;
  }
  std::uint64_t published = 0;
  // number 0, the default, lets Publish take one above the folder's release.
  if (!MoltTools::Publish(release, publish, key ? &*key : nullptr, &error, number, &published)) {
    std::cerr << "molt-publish: " << error << "\n";
    return 1;
  }
  // The number actually written, whether chosen or given.
  std::cout << "release " << published << "\n";
  return 0;
}
