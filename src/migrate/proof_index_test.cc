#include "migrate/proof_index.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "migrate/mirror_proofs.h"
#include "migrate/password_follow.h"
#include "testing/mem_file_system.h"

namespace vm {
namespace {

const char kRuns[] = "C:\\t\\runs";

// A manifest of the target below that made the message files `files`
// (a name beneath the store and its file number), five bytes each.
std::string Manifest(const std::vector<std::pair<std::string, int>>& files) {
  std::string text =
      "velquor-migrate-manifest 4\ntool 1.0.0\ntarget C:\\t\n"
      "data-folder 7 9\nstarted 2026-12-01T08:00:00Z\nkind migrate\n"
      "codepage GBK\n";
  for (const auto& [name, file] : files) {
    text += "file-stamp C:\\t\\store\\" + name + " 5 " + std::to_string(file) +
            " 1796000000.000000000 1796000000.000000000\n";
  }
  return text;
}

class ProofIndexPartsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"C:", "C:\\t", kRuns}) fs_.MakeDir(dir, nullptr);
  }
  void Put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(fs_.WriteFile(std::string(kRuns) + "\\" + name, text, nullptr));
  }
  // Loads the proofs anew; which of the files 1.in to 4.in (file numbers
  // 11 to 14) they say the tool wrote.
  std::string Load(ProofIndex::Use* use) {
    ProofIndex index(&fs_, NameOps(),
                     {kRuns, "C:\\t", "C:\\t\\store", FileId{7, 9}});
    MirrorProofs proofs{NameOps()};
    RecordedAccounts accounts{NameOps()};
    *use = index.Load(&proofs, &accounts);
    std::string proven;
    for (int n = 1; n <= 4; ++n) {
      const std::string name = std::to_string(n) + ".in";
      uint64_t size = 0;
      if (proofs.WrittenSize("C:\\t\\store\\u\\INBOX\\" + name, 10 + n,
                             &size) &&
          size == 5) {
        proven += name + " ";
      }
    }
    return proven;
  }
  MemFileSystem fs_;
};

// The index is rewritten when a manifest it holds grew: the parts it took
// for the others must be written back whole, each under its own manifest,
// or a later pass taking the index alone misses their files.
TEST_F(ProofIndexPartsTest, EachManifestProvesItsRecordsWholeOrNone) {
  const std::vector<std::pair<std::string, int>> later = {
      {"u\\INBOX\\3.in", 13}};
  Put("a.manifest", Manifest({{"u\\INBOX\\1.in", 11}, {"u\\INBOX\\2.in", 12}}));
  Put("b.manifest", Manifest(later));
  ProofIndex::Use use;
  EXPECT_EQ(Load(&use), "1.in 2.in 3.in ");
  EXPECT_EQ(use, ProofIndex::Use::kRebuilt);
  // Nothing new: the index alone, as written.
  EXPECT_EQ(Load(&use), "1.in 2.in 3.in ");
  EXPECT_EQ(use, ProofIndex::Use::kCurrent);

  Put("b.manifest", Manifest({{"u\\INBOX\\3.in", 13}, {"u\\INBOX\\4.in", 14}}));
  EXPECT_EQ(Load(&use), "1.in 2.in 3.in 4.in ");
  EXPECT_EQ(use, ProofIndex::Use::kUpdated);
  EXPECT_EQ(Load(&use), "1.in 2.in 3.in 4.in ");
  EXPECT_EQ(use, ProofIndex::Use::kCurrent);

  // A manifest gone proves nothing, though the index still holds its part
  // (too small a change to rewrite it for), on each pass.
  ASSERT_TRUE(fs_.RemoveFile(std::string(kRuns) + "\\a.manifest", nullptr));
  EXPECT_EQ(Load(&use), "3.in 4.in ");
  EXPECT_EQ(Load(&use), "3.in 4.in ");

  // A damaged manifest proves nothing, not even the records before the
  // damage, read once or again.
  Put("c.manifest",
      Manifest({{"u\\INBOX\\1.in", 11}, {"u\\INBOX\\2.in", 12}}) + "garbled\n");
  EXPECT_EQ(Load(&use), "3.in 4.in ");
  EXPECT_EQ(Load(&use), "3.in 4.in ");
}

}  // namespace
}  // namespace vm
