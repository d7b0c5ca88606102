#pragma once

#include <memory>

namespace postdata {

// A token that expires with the object holding it. Copying the holder gives the copy a
// token of its own, so a watcher of the original never mistakes the copy for it.
class CLifeToken {
public:
  CLifeToken() : m_spAlive(std::make_shared<char>(0)) {}
  CLifeToken(const CLifeToken&) : CLifeToken() {}
  CLifeToken& operator=(const CLifeToken&) { return *this; }
  ~CLifeToken() = default;

  // Expired once the holder is destroyed.
  std::weak_ptr<const void> watch() const { return m_spAlive; }

private:
  std::shared_ptr<char> m_spAlive;
};

} // namespace postdata
