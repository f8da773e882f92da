#pragma once

// Values for page callbacks that reach the page together: the ones handed over in one turn of
// the main loop go in one evaluated script instead of one script each.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace bridge {

// Thread-safe. A batch is open for one webview until it is taken, grows too large, or any
// other script is sent (close), so that a value never overtakes a script sent before it.
class CallbackBatches {
 public:
  struct Batch {
    std::string webview_label;
    std::vector<std::pair<std::uint32_t, std::string>> values;  // callback id, JSON text
    std::size_t size = 0;
  };

  // Adds the value to the open batch of that webview, or opens a batch with it and returns
  // it: the caller then sends it, and takes its script once its turn comes.
  std::shared_ptr<Batch> add(const std::string& webview_label, std::uint32_t id, std::string json_value);
  void close();
  // The batch's script, once: it is closed, and later values open another. A single value
  // is its plain callback script.
  std::string take_script(Batch& batch);

 private:
  std::mutex m_mutex;
  std::shared_ptr<Batch> m_open;
};

// window.<bridge object>.<batch entry>([[id,value],...]): one call with one JSON argument,
// which the engine reads with its JSON parser.
std::string callback_batch_script(const std::vector<std::pair<std::uint32_t, std::string>>& values);

}  // namespace bridge
