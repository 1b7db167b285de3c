// Local message sockets: the socket file's mode, message bounds and truncation,
// the same-user check, and the runtime folder's refusals.
#include "platform/seqpacket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tv::platform {
namespace {

std::string temp_dir() {
  char tmpl[] = "/tmp/tvseqpXXXXXX";
  const char* d = ::mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  return d;
}

TEST(SeqPacket, MessagesKeepTheirBoundsAndACutOneReportsItsLength) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/s";
  int server = -1;
  ASSERT_EQ(seqpacket_listen(path, &server), 0);
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int client = -1;
  ASSERT_EQ(seqpacket_connect(path, &client), 0);
  int peer = -1;
  ASSERT_EQ(seqpacket_accept(server, &peer), 0);
  EXPECT_TRUE(seqpacket_peer_is_own_user(peer));
  ASSERT_EQ(seqpacket_send(client, "abc", 3), 0);
  ASSERT_EQ(seqpacket_send(client, "0123456789", 10), 0);
  int fds[1] = {peer};
  uint32_t ready = 0;
  ASSERT_EQ(wait_readable(fds, 1, 10000, &ready), 0);
  EXPECT_EQ(ready, 1u);
  char buf[8];
  size_t got = 0;
  ASSERT_EQ(seqpacket_receive(peer, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "abc");
  ASSERT_EQ(seqpacket_receive(peer, buf, 4, &got), 0);
  EXPECT_EQ(got, 10u);  // longer than the room: the full length tells it was cut
  EXPECT_EQ(seqpacket_receive(peer, buf, sizeof buf, &got), EAGAIN);
  socket_close(client);
  ASSERT_EQ(seqpacket_receive(peer, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 0u);  // the peer closed
  socket_close(peer);
  socket_close(server);
  socket_file_remove(path);
  ::rmdir(dir.c_str());
}

TEST(SeqPacket, ListeningRefusesAFileThatIsNoSocketAndTooLongAName) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/plain";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  int fd = -1;
  EXPECT_EQ(seqpacket_listen(path, &fd), EEXIST);
  EXPECT_EQ(seqpacket_listen(dir + "/" + std::string(200, 'n'), &fd), ENAMETOOLONG);
  ::unlink(path.c_str());
  // An old socket of the same name (an ended process) is replaced.
  ASSERT_EQ(seqpacket_listen(dir + "/s", &fd), 0);
  socket_close(fd);
  ASSERT_EQ(seqpacket_listen(dir + "/s", &fd), 0);
  socket_close(fd);
  socket_file_remove(dir + "/s");
  ::rmdir(dir.c_str());
}

TEST(SeqPacket, TheRuntimeFolderIsPrivate) {
  const std::string dir = temp_dir();
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  std::string folder;
  ASSERT_EQ(runtime_folder(&folder), 0);
  EXPECT_EQ(folder, dir + "/tarvex/");
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(runtime_folder(&folder), EPERM);
  ::rmdir((dir + "/tarvex").c_str());
  ::rmdir(dir.c_str());
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tv::platform
