/*
 * Opens the private storage under temporary profile folders and checks which folders and lock file
 * appear, which root path is reported and which code each unsuitable path gives. The StorageOpen
 * fixture builds a fresh home for each test, and its tests go through
 * private_root_from_user_profile; the last two tests call acquire_writer_lock and
 * private_directory_pin directly. A returned PrivateStorage holds the writer lock for as long as
 * it lives, so the order in which results are kept and dropped is part of what is tested.
 */
#include "private_storage/private_storage.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace kavro::private_storage {
namespace {

namespace fs = std::filesystem;
using kavro::testing::permission_bits;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;

class StorageOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself lie behind a symbolic link. Resolving it first lets the
    // tests compare the reported root, which is a resolved path, directly with storage_folder().
    base_ = fs::canonical(dir_.path());
    home_ = base_ / "home";
    fs::create_directory(home_);
  }

  std::expected<PrivateStorage, std::string> open_home(const fs::path& home) {
    common::ProfileEnvironment env;
    env.home = home.native();
    return private_root_from_user_profile(home / ".local/share/app/private-r8", env);
  }
  std::expected<PrivateStorage, std::string> open() { return open_home(home_); }

  fs::path storage_folder() const { return home_ / ".kavro/private-r8"; }

  TempDir dir_;
  fs::path base_;
  fs::path home_;
};

TEST_F(StorageOpen, NoProfileFolderCreatesNothing) {
  // A default environment names no profile folder at all, and the still empty home shows that
  // nothing was created there before the failure.
  const auto result = private_root_from_user_profile(home_ / "app", common::ProfileEnvironment{});
  EXPECT_EQ(result.error(), "KAVRO_PROFILE_UNAVAILABLE");
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(StorageOpen, FirstStartCreatesPrivateFoldersAndAnEmptyLock) {
  // Under mask 022 a folder asked for with 0777 would become 0755 and a file asked for with 0666
  // would become 0644, so the 0700 and 0600 below must come from the storage's own modes. The mask
  // belongs to the whole process, so it is put back before an assertion can leave the test.
  const mode_t old_mask = ::umask(022);
  auto storage = open();
  ::umask(old_mask);
  ASSERT_TRUE(storage.has_value()) << storage.error();

  EXPECT_EQ(storage->root, storage_folder());
  EXPECT_TRUE(storage->root.is_absolute());
  EXPECT_EQ(storage->root.filename(), "private-r8");
  EXPECT_EQ(permission_bits(home_ / ".kavro"), 0700u);
  EXPECT_EQ(permission_bits(storage_folder()), 0700u);
  EXPECT_EQ(permission_bits(storage_folder() / "writer.lock"), 0600u);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(storage_folder() / "writer.lock")));
  EXPECT_EQ(fs::file_size(storage_folder() / "writer.lock"), 0u);
  EXPECT_FALSE(fs::exists(home_ / ".local"));  // the migration has nothing to do yet

  // The pins are the folders themselves.
  struct stat pinned {}, named {};
  // fstat asks about the open descriptor and stat about the path, so equal inode numbers tie the
  // pin to the folder that now has the name.
  ASSERT_EQ(::fstat(storage->real_root_pin.fd.get(), &pinned), 0);
  ASSERT_EQ(::stat(storage_folder().c_str(), &named), 0);
  EXPECT_EQ(pinned.st_ino, named.st_ino);
  ASSERT_EQ(::fstat(storage->base_pin.fd.get(), &pinned), 0);
  ASSERT_EQ(::stat((home_ / ".kavro").c_str(), &named), 0);
  EXPECT_EQ(pinned.st_ino, named.st_ino);
}

TEST_F(StorageOpen, ProfileSelectionAndResolvedRoot) {
  // USERPROFILE wins over HOME.
  fs::create_directory(base_ / "profile");
  common::ProfileEnvironment env;
  env.userprofile = (base_ / "profile").native();
  env.home = home_.native();
  auto by_userprofile = private_root_from_user_profile(base_ / "app", env);
  ASSERT_TRUE(by_userprofile.has_value()) << by_userprofile.error();
  EXPECT_EQ(by_userprofile->root, base_ / "profile/.kavro/private-r8");
  // The profile that loses is not prepared either: no folder appears under HOME.
  EXPECT_FALSE(fs::exists(home_ / ".kavro"));

  // A link above the profile folder is allowed; the root is where the lock really lies.
  fs::create_directory_symlink(base_, base_ / "alias");
  // Both the alias and the trailing slash are gone from the reported root. Only links above the
  // profile folder are accepted; when its own last component is a link, as in the first case of
  // RefusesLinksAndWrongKindsWithTheirCodes, it is refused.
  auto through_alias = open_home(base_ / "alias/home/");
  ASSERT_TRUE(through_alias.has_value()) << through_alias.error();
  EXPECT_EQ(through_alias->root, storage_folder());

  // Paths are bytes: a profile folder whose name is not UTF-8 works and is kept exactly.
  const fs::path odd = base_ / "caf\xE9-\xFF";
  fs::create_directory(odd);
  auto by_odd = open_home(odd);
  ASSERT_TRUE(by_odd.has_value()) << by_odd.error();
  EXPECT_EQ(by_odd->root.native(), (odd / ".kavro/private-r8").native());
}

TEST_F(StorageOpen, KeepsAnExistingLockFileUnchanged) {
  fs::create_directories(storage_folder());
  write_file(storage_folder() / "writer.lock", "left by an earlier release");
  ::chmod((storage_folder() / "writer.lock").c_str(), 0644);
  {
    // The storage is closed at the end of this scope, so the checks below cover releasing the lock
    // as well as taking it.
    auto storage = open();
    ASSERT_TRUE(storage.has_value()) << storage.error();
  }
  EXPECT_EQ(read_file(storage_folder() / "writer.lock"), "left by an earlier release");
  EXPECT_EQ(permission_bits(storage_folder() / "writer.lock"), 0644u);
}

// The code depends on the level and on the obstacle. A profile that is a link, missing or empty
// gives one code. At .kavro and private-r8 a file or a dangling link counts as a failed creation,
// while a link to a real folder is refused with a code of its own for each level. The lock tells a
// working link from everything that is not a regular file.
TEST_F(StorageOpen, RefusesLinksAndWrongKindsWithTheirCodes) {
  const fs::path kavro = home_ / ".kavro";
  const fs::path storage = kavro / "private-r8";
  const fs::path lock = storage / "writer.lock";
  const fs::path elsewhere = base_ / "elsewhere";
  const struct {
    const char* name;
    std::function<void()> arrange;
    // An empty optional is kept apart from fs::path(""), which is a present but empty profile path
    // and has to reach the call as it is.
    std::optional<fs::path> profile;  // nullopt: home_
    std::string expected;
  } cases[] = {
      {"profile is a symbolic link",
       [&] { fs::create_directory_symlink(home_, base_ / "home-link"); }, base_ / "home-link",
       "KAVRO_STORAGE_LINK_DENIED"},
      {"profile is missing", [] {}, base_ / "nobody", "KAVRO_STORAGE_LINK_DENIED"},
      {"profile is empty", [] {}, fs::path(""), "KAVRO_STORAGE_LINK_DENIED"},
      {".kavro links to a folder",
       [&] { fs::create_directories(elsewhere); fs::create_directory_symlink(elsewhere, kavro); },
       {}, "KAVRO_STORAGE_LINK_DENIED"},
      {".kavro is dangling", [&] { fs::create_directory_symlink(base_ / "gone", kavro); }, {},
       "KAVRO_STORAGE_CREATE_FAILED"},
      {".kavro is a file", [&] { write_file(kavro, ""); }, {}, "KAVRO_STORAGE_CREATE_FAILED"},
      {"private-r8 links to a folder",
       [&] {
         fs::create_directories(kavro);
         // The target is named private-r8 too, so a check of the resolved folder's name alone
         // would let this link through.
         fs::create_directories(elsewhere / "private-r8");
         fs::create_directory_symlink(elsewhere / "private-r8", storage);
       },
       {}, "PRIVATE_STORAGE_NAMESPACE_DENIED"},
      {"private-r8 is dangling",
       [&] { fs::create_directories(kavro); fs::create_directory_symlink(base_ / "gone", storage); },
       {}, "KAVRO_STORAGE_CREATE_FAILED"},
      {"private-r8 is a file",
       [&] { fs::create_directories(kavro); write_file(storage, ""); }, {},
       "KAVRO_STORAGE_CREATE_FAILED"},
      {"writer.lock links to a file",
       [&] {
         fs::create_directories(storage);
         write_file(base_ / "target", "t");
         fs::create_symlink(base_ / "target", lock);
       },
       {}, "PRIVATE_STORAGE_LOCK_LINK_DENIED"},
      {"writer.lock is dangling",
       [&] { fs::create_directories(storage); fs::create_symlink(base_ / "gone", lock); }, {},
       "PRIVATE_STORAGE_LOCK_NOT_REGULAR"},
      {"writer.lock is a folder", [&] { fs::create_directories(lock); }, {},
       "PRIVATE_STORAGE_LOCK_NOT_REGULAR"},
      {"writer.lock is a fifo",
       [&] { fs::create_directories(storage); ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, {},
       "PRIVATE_STORAGE_LOCK_NOT_REGULAR"},
      {"writer.lock has a second hard link",
       [&] {
         // A hard link leaves the lock a regular file that is no symbolic link; only its link
         // count of 2 gives it away.
         fs::create_directories(storage);
         write_file(lock, "");
         fs::create_hard_link(lock, base_ / "second-link");
       },
       {}, "Archivo con enlaces múltiples bloqueado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing, so a link or lock left by the case before cannot decide the
    // result of this one.
    fs::remove_all(base_);
    fs::create_directories(home_);
    c.arrange();
    const auto result = open_home(c.profile.value_or(home_));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
  // Nothing was followed: no dangling target was created, no linked file was touched.
  EXPECT_FALSE(fs::exists(fs::symlink_status(base_ / "gone")));
}

TEST_F(StorageOpen, OneOwnerAtATimeEvenInOneProcess) {
  auto first = open();
  ASSERT_TRUE(first.has_value()) << first.error();
  // Classic fcntl record locks belong to the process and would let this second open through, so
  // the refusal needs something stricter than those.
  EXPECT_EQ(open().error(), "PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE");
  // Putting an error in place of the value destroys the held PrivateStorage, and its lock goes
  // with it.
  first = std::unexpected(std::string("closed"));
  EXPECT_TRUE(open().has_value());
}

TEST(WriterLockFolder, MustBeAFolderNamedPrivateR8) {
  TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "legacy/private-r8");
  fs::create_directories(base / "Private-R8");
  fs::create_directories(base / "private-r8-old");

  // With a trailing slash the path's own filename() is empty, so the name has to be judged after
  // the slash is dealt with. The root comes back without it.
  auto legacy = acquire_writer_lock(base / "legacy/private-r8/");
  ASSERT_TRUE(legacy.has_value()) << legacy.error();
  EXPECT_EQ(legacy->root, base / "legacy/private-r8");

  // These are the wrong letter case, a longer name with the right beginning, a folder that does
  // not exist and a path that mentions private-r8 but does not end in it.
  for (const fs::path& folder : {base / "Private-R8", base / "private-r8-old", base / "missing/private-r8",
                                 fs::path("private-r8/..")}) {
    EXPECT_EQ(acquire_writer_lock(folder).error(), "PRIVATE_STORAGE_NAMESPACE_DENIED") << folder;
  }
}

TEST(DirectoryPin, PinsOnlyRealFolders) {
  TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "folder");
  write_file(base / "file", "");
  fs::create_directory_symlink(base / "folder", base / "link");

  auto pin = private_directory_pin(base / "folder");
  ASSERT_TRUE(pin.has_value()) << pin.error();
  struct stat info {};
  ASSERT_EQ(::stat((base / "folder").c_str(), &info), 0);
  EXPECT_EQ(pin->inode, info.st_ino);
  // Without close-on-exec, a program started by the owner would inherit the descriptor and keep
  // the folder open.
  EXPECT_NE(::fcntl(pin->fd.get(), F_GETFD) & FD_CLOEXEC, 0);

  // A trailing slash makes the system resolve a link even when it is opened with O_NOFOLLOW, so
  // "link/" needs refusing just as much as "link".
  for (const fs::path& path : {base / "file", base / "link", base / "link/", base / "missing"}) {
    EXPECT_EQ(private_directory_pin(path).error(), "PRIVATE_STORAGE_DIRECTORY_LINK_DENIED") << path;
  }
}

}  // namespace
}  // namespace kavro::private_storage
