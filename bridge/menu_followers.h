#pragma once

// What shows page-built menus besides the menu bar (a page's tray) follows their changes: it
// rebuilds its native menu after every change to any of them, for as long as its owner
// lives. The bridge holds one registry and hands it to the modules that change menus and to
// those that show them, so that both sides meet in it and nowhere else.

#include <functional>
#include <memory>
#include <vector>

namespace bridge {

// Main thread only, as every menu command.
class MenuFollowers {
 public:
  // `rebuild` runs after every change until `owner` has gone.
  void follow(std::weak_ptr<void> owner, std::function<void()> rebuild);
  // A page-built menu changed: every live follower rebuilds.
  void changed();

 private:
  struct Follower {
    std::weak_ptr<void> owner;
    std::function<void()> rebuild;
  };
  void forget_gone();

  std::vector<Follower> m_followers;
};

}  // namespace bridge
