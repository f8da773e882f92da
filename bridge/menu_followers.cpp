#include "bridge/menu_followers.h"

#include <utility>

namespace bridge {

void MenuFollowers::forget_gone() {
  std::erase_if(m_followers, [](const Follower& f) { return f.owner.expired(); });
}

void MenuFollowers::follow(std::weak_ptr<void> owner, std::function<void()> rebuild) {
  forget_gone();
  m_followers.push_back({std::move(owner), std::move(rebuild)});
}

void MenuFollowers::changed() {
  forget_gone();
  // A rebuild may follow again (a tray given another menu): walk a copy.
  const std::vector<Follower> now = m_followers;
  for (const Follower& follower : now)
    if (!follower.owner.expired()) follower.rebuild();
}

}  // namespace bridge
