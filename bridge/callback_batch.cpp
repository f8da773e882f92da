/*
 * Gathers values bound for page callbacks so that several can reach a webview in one script.
 * CallbackBatches::add joins the open batch or opens one and returns it to the caller, who later
 * trades it for its script through take_script. One mutex guards the open batch and its values;
 * the script text is built outside it.
 */
#include "bridge/callback_batch.h"

#include "base/js_string.h"
#include "bridge/context.h"
#include "bridge/names.h"
#include "bridge/script_message.h"

namespace bridge {

namespace {

// Past this much JSON a batch takes no more: one script stays a moderate piece of work for
// the engine, and later values go in the next.
constexpr std::size_t kMaxBatchText = 256 * 1024;

}  // namespace

void Context::run_callback(const std::string& webview_label, std::uint32_t id, std::string json_value) {
  evaluate(webview_label, callback_script(id, json_value));
}

std::shared_ptr<CallbackBatches::Batch> CallbackBatches::add(const std::string& webview_label,
                                                             std::uint32_t id, std::string json_value) {
  std::lock_guard lock(m_mutex);
  // The size is tested before adding, so a batch at 262,143 bytes still takes one more value of
  // whatever length.
  if (m_open && m_open->webview_label == webview_label && m_open->size < kMaxBatchText) {
    m_open->size += json_value.size();
    m_open->values.emplace_back(id, std::move(json_value));
    return nullptr;
  }
  auto batch = std::make_shared<Batch>();
  batch->webview_label = webview_label;
  batch->size = json_value.size();
  batch->values.emplace_back(id, std::move(json_value));
  m_open = batch;
  return batch;
}

void CallbackBatches::close() {
  std::lock_guard lock(m_mutex);
  // Only the reference goes: the values stay in the batch for whoever holds it to take.
  m_open.reset();
}

std::string CallbackBatches::take_script(Batch& batch) {
  std::vector<std::pair<std::uint32_t, std::string>> values;
  {
    std::lock_guard lock(m_mutex);
    // Another batch may have been opened since, and it must stay open.
    if (m_open.get() == &batch) m_open.reset();
    values = std::move(batch.values);
    batch.values.clear();
  }
  if (values.empty()) return {};
  if (values.size() == 1) return callback_script(values[0].first, values[0].second);
  return callback_batch_script(values);
}

std::string callback_batch_script(const std::vector<std::pair<std::uint32_t, std::string>>& values) {
  static const std::string opening = "window." + std::string(names::kBridgeObject) + "." +
                                     std::string(names::kCallbackBatchEntry) + "([";
  std::size_t size = opening.size() + 2;
  // 14 covers two brackets, two commas and an id of up to ten digits.
  for (const auto& [id, value] : values) size += value.size() + 14;
  std::string script;
  script.reserve(size);
  script += opening;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) script += ',';
    script += '[';
    script += std::to_string(values[i].first);
    script += ',';
    base::append_json_as_js(script, values[i].second);
    script += ']';
  }
  script += "])";
  return script;
}

}  // namespace bridge
