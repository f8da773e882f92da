/*
 * Runs tasks on an asio thread pool and joins it before destruction, because the pool's own
 * destructor would abandon queued tasks.
 */
#include "bridge/async_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace bridge {

AsyncRuntime::AsyncRuntime(std::size_t threads) : m_pool(std::make_unique<asio::thread_pool>(threads)) {}

AsyncRuntime::~AsyncRuntime() { join(); }

void AsyncRuntime::spawn(std::function<void()> task) { asio::post(*m_pool, std::move(task)); }

void AsyncRuntime::join() { m_pool->join(); }

}  // namespace bridge
