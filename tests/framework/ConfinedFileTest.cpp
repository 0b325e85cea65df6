// Opening below a folder whatever links a path passes through: the key's
// own links keep working, every way off it is refused, and no file off it is
// ever opened.

#include "platform/ConfinedFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/LinkChainKey.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/TestSandbox.h"

namespace {

// The key at /mnt/usb, and files of the same names outside it:
//   mnt/usb/Album/a.mp3 ("key a"), mnt/usb/Album/Sub/b.mp3 ("key b")
//   outside/a.mp3 ("outside a"), outside/Sub/b.mp3 ("outside b")
// with the key's links made by each test.
class ConfinedFileTest : public ::testing::Test {
 protected:
  ConfinedFileTest() {
    box.Write("/mnt/usb/Album/a.mp3", "key a");
    box.Write("/mnt/usb/Album/Sub/b.mp3", "key b");
    box.Write("/outside/a.mp3", "outside a");
    box.Write("/outside/Sub/b.mp3", "outside b");
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), box.Path("/mnt/usb/" + name).c_str()), 0) << name;
  }
  // The content of what Open gives, or "errno N".
  std::string Read(const std::string& root, const std::string& path) {
    const int fd = ConfinedFile::Open(root, path, O_RDONLY);
    if (fd < 0) return "errno " + std::to_string(errno);
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }

  TestSandbox box{"confined"};
  const std::string outside = box.Path("/outside");
};

TEST_F(ConfinedFileTest, LinksOnTheKeyOpenLinksOffItAreRefusedUnopened) {
  Link("Album", "in");
  Link(box.Path("/mnt/usb/Album"), "in-abs");
  Link("Album/a.mp3", "a-link.mp3");
  Link("../usb/Album/a.mp3", "round.mp3");  // passes the folder above, ends on the key
  Link(".", "self");
  Link("..", "parent");
  Link(outside, "out");
  Link("../../outside", "out-rel");
  Link(outside + "/a.mp3", "secret.mp3");
  Link("loop", "loop");
  Link(outside + "/gone.mp3", "dangling.mp3");
  Link("Album/gone.mp3", "ghost.mp3");
  OpenWatch watchOutside(outside), watchOutsideSub(outside + "/Sub");
  ASSERT_TRUE(watchOutside.Ok() && watchOutsideSub.Ok());

  const std::string eaccess = "errno " + std::to_string(EACCES);
  const struct {
    const char* path;
    std::string read;
  } cases[] = {
      {"/mnt/usb/Album/a.mp3", "key a"},
      {"/mnt/usb/in/Sub/b.mp3", "key b"},
      {"/mnt/usb/in-abs/a.mp3", "key a"},
      {"/mnt/usb/a-link.mp3", "key a"},
      {"/mnt/usb/round.mp3", "key a"},
      {"/mnt/usb/self/self/in/a.mp3", "key a"},
      {"/mnt/usb/parent/usb/Album/a.mp3", "key a"},
      {"/mnt/usb/out/a.mp3", eaccess},
      {"/mnt/usb/out-rel/Sub/b.mp3", eaccess},
      {"/mnt/usb/secret.mp3", eaccess},
      {"/mnt/usb/../../outside/a.mp3", eaccess},
      {"/outside/a.mp3", eaccess},
      {"/mnt/usb/loop/a.mp3", "errno " + std::to_string(ELOOP)},
      {"/mnt/usb/missing.mp3", "errno " + std::to_string(ENOENT)},
      // A missing name is ENOENT only where it is missing from the key.
      {"/mnt/usb/Album/Gone/a.mp3", "errno " + std::to_string(ENOENT)},
      {"/mnt/usb/ghost.mp3", "errno " + std::to_string(ENOENT)},
      {"/mnt/usb/out/missing.mp3", eaccess},
      {"/mnt/usb/out/Gone/a.mp3", eaccess},
      {"/mnt/usb/dangling.mp3", eaccess},
  };
  for (const auto& c : cases) EXPECT_EQ(Read("/mnt/usb", c.path), c.read) << c.path;

  // Folders: the key itself and a link to it open; a link above it does not.
  for (const char* path : {"/mnt/usb", "/mnt/usb/self", "/mnt/usb/in"}) {
    const int fd = ConfinedFile::Open("/mnt/usb", path, O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) close(fd);
  }
  EXPECT_LT(ConfinedFile::Open("/mnt/usb", "/mnt/usb/parent", O_RDONLY | O_DIRECTORY), 0);
  struct stat status;
  EXPECT_TRUE(ConfinedFile::Stat("/mnt/usb", "/mnt/usb/in", status) && S_ISDIR(status.st_mode));
  EXPECT_TRUE(ConfinedFile::Stat("/mnt/usb", "/mnt/usb/a-link.mp3", status) &&
              S_ISREG(status.st_mode));
  EXPECT_FALSE(ConfinedFile::Stat("/mnt/usb", "/mnt/usb/out", status));
  EXPECT_FALSE(ConfinedFile::Stat("/mnt/usb", "/mnt/usb/secret.mp3", status));

  EXPECT_EQ(watchOutside.FilesOpened(), std::vector<std::string>{});
  EXPECT_EQ(watchOutsideSub.FilesOpened(), std::vector<std::string>{});
}

// OpenToRead, and ReadWhole through it: the same files, the same refusals.
TEST_F(ConfinedFileTest, OpenToReadConfinesPathsBelowTheMountFolderOnly) {
  Link(outside + "/a.mp3", "secret.mp3");
  Link(outside, "out");
  Link("Album/a.mp3", "a-link.mp3");
  ASSERT_EQ(mkfifo(box.Path("/mnt/usb/pipe.mp3").c_str(), 0644), 0);
  box.Write("/root/data/conf/default_alarm.mp3", "alarm");
  ASSERT_EQ(symlink("default_alarm.mp3", box.Path("/root/data/conf/alarm-link.mp3").c_str()), 0);
  ASSERT_EQ(mkfifo(box.Path("/root/data/conf/pipe.mp3").c_str(), 0644), 0);
  box.MakeFolders({"/root/bin"});
  box.Enter("/root/bin");
  auto read = [](const std::string& path) {
    const int fd = ConfinedFile::OpenToRead(path);
    if (fd < 0) return std::string("refused");
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    close(fd);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  };
  auto whole = [](const std::string& path, size_t limit) {
    std::string content = "stale";
    if (ConfinedFile::ReadWhole(path, limit, content)) return content;
    const int error = errno;
    EXPECT_EQ(content, "") << path;
    return std::string(error == EFBIG ? "too large" : "refused");
  };
  alarm(60);  // watchdog: a blocking open of the FIFO ends the test program
  const struct {
    const char* path;
    const char* read;
  } cases[] = {
      {"/mnt/usb/a-link.mp3", "key a"},
      {"/mnt//usb/./Album/a.mp3", "key a"},
      {"/mnt/usb/secret.mp3", "refused"},
      {"/mnt/usb/Album", "refused"},     // not a file
      {"/mnt/usb/pipe.mp3", "refused"},  // at once: no writer is waited for
      // The device's own files keep opening as they are named.
      {"../data/conf/default_alarm.mp3", "alarm"},
      {"/outside/a.mp3", "outside a"},
      {"/mnt/../outside/a.mp3", "outside a"},
      // ... but as what they are: a regular file, not waited for, not
      // through a link at its name.
      {"/root/data/conf/pipe.mp3", "refused"},
      {"/root/data/conf", "refused"},
      {"../data/conf/alarm-link.mp3", "refused"},
      // A relative path that leads to the key is a key's path.
      {"../../mnt/usb/a-link.mp3", "key a"},
      {"../../mnt/usb/secret.mp3", "refused"},
      {"../../mnt/usb/out/a.mp3", "refused"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.path), c.read) << c.path;
    EXPECT_EQ(whole(c.path, 64), c.read) << c.path;
  }
  alarm(0);

  // The limit is the content's, on the key and off it; a file of a size
  // past the piece read at once is taken whole.
  const std::string big(300000, 'b');
  box.Write("/mnt/usb/big.bin", big);
  for (const std::string path : {"/mnt/usb/Album/a.mp3", "../data/conf/default_alarm.mp3"}) {
    const std::string content = read(path);
    EXPECT_EQ(whole(path, content.size()), content) << path;
    EXPECT_EQ(whole(path, content.size() - 1), "too large") << path;
    EXPECT_EQ(whole(path, 0), "too large") << path;
  }
  EXPECT_EQ(whole("/mnt/usb/big.bin", big.size()), big);
  EXPECT_EQ(whole("/mnt/usb/big.bin", big.size() - 1), "too large");
  EXPECT_EQ(whole("/mnt/usb/big.bin", SIZE_MAX), big);
}

// What is neither a regular file nor a folder is refused before it is
// opened: a FIFO would hold the open, a device node's driver would run.
// Its kind is known from its folder, whichever way it is named.
TEST_F(ConfinedFileTest, OnlyRegularFilesAndFoldersAreEverOpened) {
  ASSERT_EQ(mkfifo(box.Path("/mnt/usb/pipe.mp3").c_str(), 0644), 0);
  Link("pipe.mp3", "pipe-link.mp3");
  std::vector<std::string> nodes = {"/mnt/usb/pipe.mp3", "/mnt/usb/pipe-link.mp3"};
  // A device node can be made only with the right to make one.
  if (mknod(box.Path("/mnt/usb/null.mp3").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    nodes.push_back("/mnt/usb/null.mp3");
  OpenWatch watchKey(box.Path("/mnt/usb"));
  ASSERT_TRUE(watchKey.Ok());
  alarm(60);  // watchdog: a blocking open of the FIFO ends the test program
  for (const std::string& node : nodes) {
    errno = 0;
    EXPECT_LT(ConfinedFile::OpenRegular("/mnt/usb", node), 0) << node;
    EXPECT_EQ(errno, EACCES) << node;
    EXPECT_LT(ConfinedFile::Open("/mnt/usb", node, O_RDONLY), 0) << node;
    EXPECT_LT(ConfinedFile::OpenToRead(node), 0) << node;
    struct stat status;
    EXPECT_TRUE(ConfinedFile::Stat("/mnt/usb", node, status) && !S_ISREG(status.st_mode)) << node;
  }
  alarm(0);
  // A folder opens as a folder, never as a file to read.
  EXPECT_LT(ConfinedFile::OpenRegular("/mnt/usb", "/mnt/usb/Album"), 0);
  EXPECT_EQ(watchKey.FilesOpened(), std::vector<std::string>{});
  EXPECT_EQ(watchKey.FoldersOpened(), std::vector<std::string>{});
  const int folder = ConfinedFile::Open("/mnt/usb", "/mnt/usb/Album", O_RDONLY | O_DIRECTORY);
  EXPECT_GE(folder, 0);
  if (folder >= 0) close(folder);
}

// A resolve walks no more than a path can name and follows no more links
// than the kernel would, whatever the key's links make of a path; a caller
// that resolves many paths shares one budget among them. The cost is
// counted as the passes through the chain's deepest folder, each of them
// the walk of a whole link's target.
TEST_F(ConfinedFileTest, AResolveIsBoundedInNamesAndLinks) {
  const std::string deepest = LinkChainKey::Make(box.Path("/mnt/usb"));
  OpenWatch passes(deepest);
  ASSERT_TRUE(passes.Ok());
  struct stat status;
  // The last link of the chain: one pass, within what one resolve may walk.
  const std::string last = "/mnt/usb/L" + std::to_string(LinkChainKey::kLinks);
  EXPECT_TRUE(ConfinedFile::Stat("/mnt/usb", last, status) && S_ISREG(status.st_mode));
  EXPECT_EQ(passes.TimesOpened(), 1);
  // The whole chain (within the kernel's 40 links): refused after the names
  // of about one path, not walked to its end.
  errno = 0;
  EXPECT_FALSE(ConfinedFile::Stat("/mnt/usb", "/mnt/usb/L1", status));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_LT(ConfinedFile::Open("/mnt/usb", "/mnt/usb/L1", O_RDONLY), 0);
  const int walked = passes.TimesOpened();
  EXPECT_TRUE(walked >= 0 && walked <= 2) << walked;
  // A shared budget: what one resolve walked is gone for the next.
  ConfinedFile::Budget budget;
  budget.names = 3 * LinkChainKey::kDepth;
  EXPECT_TRUE(ConfinedFile::Stat("/mnt/usb", last, status, budget));
  EXPECT_GT(budget.names, 0);
  EXPECT_FALSE(ConfinedFile::Stat("/mnt/usb", last, status, budget));
  EXPECT_EQ(budget.names, 0);
  EXPECT_FALSE(ConfinedFile::Stat("/mnt/usb", "/mnt/usb/Album/a.mp3", status, budget));

  // Past the links the kernel follows, and a path longer than it takes.
  for (int i = 0; i <= ConfinedFile::kMaxLinks; i++)
    Link(i == ConfinedFile::kMaxLinks ? "Album/a.mp3" : "n" + std::to_string(i + 1),
         "n" + std::to_string(i));
  errno = 0;
  EXPECT_LT(ConfinedFile::OpenRegular("/mnt/usb", "/mnt/usb/n0"), 0);
  EXPECT_EQ(errno, ELOOP);
  const int fd = ConfinedFile::OpenRegular("/mnt/usb", "/mnt/usb/n1");
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  errno = 0;
  EXPECT_LT(ConfinedFile::OpenRegular("/mnt/usb", "/mnt/usb/" + std::string(PATH_MAX, 'a')), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// A key's mount path is taken only when it plainly names the mount folder
// or a folder below it.
TEST(ConfinedFileMount, OnlyAPlainPathBelowTheMountFolderIsAKeysMount) {
  const struct {
    const char* path;
    bool taken;
  } cases[] = {
      {"", false},
      {"/", false},
      {"/mnt", true},
      {"/mnt/", true},
      {"/mnt/usb", true},
      {"/mnt/usb/", true},
      {"/mnt/usb/sda1", true},
      {"/mnt/../root/data", false},
      {"/mnt/usb/../../../..", false},
      {"/mnt/usb/..", false},
      {"/mnt/./usb", false},
      {"/mnt//usb", false},
      {"/mnt/usb//", false},
      {"/media/usb", false},
      {"/mntx", false},
      {"mnt/usb", false},
      {"/root/data", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConfinedFile::PlainMountPath(c.path), c.taken) << '"' << c.path << '"';
}

// A key's mount folder is opened from the mount folder without following a
// link at any name below it: a link there (to a folder of the key, off it,
// relative or absolute, at the key's own name or at one on the way) is
// refused, and nothing where it leads is opened. A root given by its path
// below the mount folder is opened so too; the engine's open, whose root is
// the mount folder, reaches nothing off it through such a link.
TEST_F(ConfinedFileTest, AMountFolderIsOpenedWithoutFollowingALinkAtAnyName) {
  box.MakeFolders({"/mnt/usb/sda1"});
  auto mntLink = [&](const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), box.Path("/mnt/" + name).c_str()), 0) << name;
  };
  mntLink("usb", "near");
  mntLink(box.Path("/mnt/usb"), "near-abs");
  mntLink("../outside", "out");
  mntLink(outside, "out-abs");
  mntLink("..", "top");
  Link("..", "up");
  OpenWatch watchOutside(outside), watchOutsideSub(outside + "/Sub");
  ASSERT_TRUE(watchOutside.Ok() && watchOutsideSub.Ok());

  struct stat usb, sda1, mnt;
  ASSERT_EQ(stat(box.Path("/mnt/usb").c_str(), &usb), 0);
  ASSERT_EQ(stat(box.Path("/mnt/usb/sda1").c_str(), &sda1), 0);
  ASSERT_EQ(stat(box.Path("/mnt").c_str(), &mnt), 0);
  const struct {
    const char* path;
    const struct stat* opens;  // the folder it opens, or null: refused
  } cases[] = {
      {"/mnt", &mnt},
      {"/mnt/", &mnt},
      {"/mnt/usb", &usb},
      {"/mnt/usb/", &usb},
      {"/mnt/usb/sda1", &sda1},
      {"/mnt/near", nullptr},          // a link to the key, relative
      {"/mnt/near-abs", nullptr},      // and absolute
      {"/mnt/near/sda1", nullptr},     // a link at a name on the way
      {"/mnt/out", nullptr},           // a link off the mount folder, relative
      {"/mnt/out-abs", nullptr},       // and absolute
      {"/mnt/out/Sub", nullptr},       // on the way off it
      {"/mnt/top", nullptr},           // to the device's top
      {"/mnt/usb/up/usb", nullptr},    // up from the key and down again
      {"/mnt/usb/..", nullptr},        // not plain
      {"/mnt/../outside", nullptr},
      {"/mnt/usb/Album/a.mp3", nullptr},  // no folder
      {"/mnt/missing", nullptr},
  };
  for (const auto& c : cases) {
    const int fd = ConfinedFile::OpenMountFolder(c.path);
    struct stat opened;
    EXPECT_EQ(fd >= 0, c.opens != nullptr) << c.path;
    if (fd >= 0 && c.opens != nullptr) {
      EXPECT_TRUE(fstat(fd, &opened) == 0 && opened.st_dev == c.opens->st_dev &&
                  opened.st_ino == c.opens->st_ino)
          << c.path;
    }
    if (fd >= 0) close(fd);
    // A root given by its path (taken in its normal form) is opened the
    // same way.
    if (!ConfinedFile::PlainMountPath(c.path)) continue;
    const int root = ConfinedFile::Open(c.path, c.path, O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(root >= 0, c.opens != nullptr) << c.path;
    if (root >= 0) close(root);
  }
  EXPECT_EQ(watchOutside.TimesOpened(), 0);
  EXPECT_EQ(watchOutsideSub.TimesOpened(), 0);
  // The engine's open (its root the mount folder) reads nothing off it:
  // the folders a link leads through are passed, not read.
  for (const char* path : {"/mnt/out/a.mp3", "/mnt/out-abs/Sub/b.mp3", "/mnt/top/outside/a.mp3"})
    EXPECT_LT(ConfinedFile::OpenToRead(path), 0) << path;
  EXPECT_EQ(watchOutside.FilesOpened(), std::vector<std::string>{});
  EXPECT_EQ(watchOutsideSub.FilesOpened(), std::vector<std::string>{});
}

}  // namespace
