// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled programs kept for the next compile of the same code: in the engine's memory, and
// on disk for an engine that starts again.
#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using faust_testing::EngineTest;

constexpr char kHalf[] = "process = *(0.5), *(0.5);";

class ProgramCacheTest : public EngineTest {
 protected:
  void SetUp() override {
    folder_ = home_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // A copy of the engine module under another name is a module of its own, with nothing
  // compiled in its memory: the engine as a restarted host has it.
  struct Engine {
    fs::path file;
    void* module = nullptr;
    std::unique_ptr<faust_engine::FaustExports, EngineObjectRelease> object;
  };
  Engine FreshEngine() {
    Engine engine;
    engine.file = folder_ / ("engine-" + std::to_string(++copies_) + ".so");
    fs::create_directories(folder_);
    fs::copy_file(faustDll, engine.file);
    engine.module = dlopen(engine.file.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(engine.module, nullptr) << dlerror();
    auto create = reinterpret_cast<faust_engine::CreateFaustExportsProc>(
        engine.module ? dlsym(engine.module, "CreateFaustExportsClass") : nullptr);
    auto setFolder = reinterpret_cast<void (*)(const char*)>(
        engine.module ? dlsym(engine.module, "SetCompiledProgramsFolder") : nullptr);
    EXPECT_TRUE(setFolder);
    if (setFolder) setFolder((folder_ / "programs").c_str());
    faust_engine::FaustExports* object = nullptr;
    if (create) create(&object);
    engine.object.reset(object);
    return engine;
  }

  static bool Compiles(faust_engine::FaustExports& engine, const std::string& code) {
    char error[faust_engine::kTextBufferSize] = {};
    return engine.Compile(code.data(), code.size(), error);
  }

  // Compiles the halving code in `engine` and runs it from that module as a rack entry.
  void ExpectHalving(Engine& engine) {
    ASSERT_TRUE(engine.object && Compiles(*engine.object, kHalf));
    engine.object->Install(kHalf, sizeof kHalf - 1, faust_engine::kDefaultName);
    auto record = std::make_shared<VST>();
    record->file = engine.file.string();
    ::testing::internal::CaptureStdout();
    const bool loaded = LoadVst(*record, false);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << record->error;
    EXPECT_EQ(Block(*record, Ramp(1.0f), Ramp(1.0f))[1][300], Ramp(1.0f)[300] * 0.5f);
  }

  // The one entry of the cache folder, or empty.
  fs::path Entry() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_ / "programs", error)) {
      found.push_back(entry.path());
    }
    EXPECT_LE(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
  }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static ino_t Inode(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }

  fs::path folder_;
  inline static int copies_ = 0;
};

// What the confined engine host writes must never run inside Tessary: the engine loaded
// there keeps its programs in a folder of its own.
TEST_F(ProgramCacheTest, TheEngineInsideTessaryKeepsItsProgramsApartFromTheHosts) {
  ASSERT_TRUE(Load("process = *(0.125);"));
  const fs::path cache = home_ / "cache" / "tessary";
  EXPECT_FALSE(fs::is_empty(cache / "faust-inprocess"));
  EXPECT_FALSE(fs::exists(cache / "faust"));
}

TEST_F(ProgramCacheTest, ARepeatedSnippetIsAnsweredFromMemory) {
  Engine engine = FreshEngine();
  ASSERT_TRUE(engine.object && Compiles(*engine.object, kHalf));
  ASSERT_FALSE(Entry().empty());
  fs::remove(Entry());
  // Another engine object of the same module, as each request of the host makes one.
  Engine again{engine.file, engine.module, {}};
  faust_engine::FaustExports* object = nullptr;
  reinterpret_cast<faust_engine::CreateFaustExportsProc>(
      dlsym(engine.module, "CreateFaustExportsClass"))(&object);
  again.object.reset(object);
  ExpectHalving(again);
  EXPECT_TRUE(Entry().empty()) << "compiled again instead of reused";
}

// An entry written whole is used as it is; a truncated or altered one is compiled again and
// replaced, and the effect works either way.
TEST_F(ProgramCacheTest, AnEngineStartingAgainUsesSoundEntriesAndRecompilesDamagedOnes) {
  Engine first = FreshEngine();
  ExpectHalving(first);
  const fs::path entry = Entry();
  ASSERT_FALSE(entry.empty());
  const std::string kept = Contents(entry);
  const ino_t written = Inode(entry);

  Engine hit = FreshEngine();
  ExpectHalving(hit);
  EXPECT_EQ(Inode(entry), written) << "a hit wrote the entry again: it compiled";
  EXPECT_EQ(Contents(entry), kept);

  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"truncated", kept.substr(0, kept.size() / 2)},
      {"altered", std::string(kept).replace(kept.size() - 100, 1, 1, static_cast<char>(kept[kept.size() - 100] ^ 0x20))},
  };
  for (const auto& [what, text] : damaged) {
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << text;
    Engine restarted = FreshEngine();
    ExpectHalving(restarted);
    // Only a compile writes an entry: whole again, it was compiled again.
    EXPECT_EQ(Contents(entry), kept) << what;
  }
}

}  // namespace
