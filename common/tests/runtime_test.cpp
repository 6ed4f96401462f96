#include "common/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <set>
#include <vector>

namespace lumora {
namespace {

namespace asio = boost::asio;

TEST(Runtime, ConnectionsGoToTheLeastBusyThreadTheMainOneFirst) {
  Runtime runtime;
  asio::io_context& main = runtime.context();
  // A lone connection stays on the main task's thread, and so does the next once it has gone.
  std::optional<WorkerPlacement> lone(runtime.place_connection());
  EXPECT_EQ(&lone->context(), &main);
  lone.reset();
  EXPECT_EQ(&runtime.place_connection().context(), &main);

  // Many spread: every thread gets one before the main thread gets its second.
  std::vector<std::optional<WorkerPlacement>> placements;
  placements.emplace_back(runtime.place_connection());
  do {
    placements.emplace_back(runtime.place_connection());
    ASSERT_LT(placements.size(), 1024u);
  } while (&placements.back()->context() != &main);
  std::set<asio::io_context*> threads;
  for (size_t i = 0; i + 1 < placements.size(); ++i) threads.insert(&placements[i]->context());
  EXPECT_EQ(threads.size(), placements.size() - 1);

  // A thread whose connection ended is the least busy again.
  if (threads.size() > 1) {
    asio::io_context* freed = &placements[1]->context();
    placements[1].reset();
    EXPECT_EQ(&runtime.place_connection().context(), freed);
  }
}

TEST(Runtime, AnAcceptedSocketMovesToItsPlacement) {
  Runtime runtime;
  asio::io_context elsewhere;
  asio::ip::tcp::acceptor listener(elsewhere, {asio::ip::address_v4::loopback(), 0});
  asio::ip::tcp::socket client(elsewhere);
  client.connect(listener.local_endpoint());
  asio::ip::tcp::socket accepted = listener.accept();

  const WorkerPlacement placement = runtime.place_connection();
  asio::ip::tcp::socket moved = placement.adopt(std::move(accepted));
  ASSERT_TRUE(moved.is_open());
  EXPECT_EQ(&moved.get_executor().context(), &placement.context());
  // Still the same connection.
  asio::write(client, asio::buffer("x", 1));
  char byte = 0;
  asio::read(moved, asio::buffer(&byte, 1));
  EXPECT_EQ(byte, 'x');
}

}  // namespace
}  // namespace lumora
