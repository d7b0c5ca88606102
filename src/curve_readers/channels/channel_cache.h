#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "result_model/smart_ptr.h"

namespace postdatareader {

// Channel files named by a channel list, one entry per distinct file. A list may name the
// same file thousands of times; it is read once, and every curve made from it shares the
// entry's arrays (curve arrays are reference counted), so memory follows the distinct
// files rather than the lines of the list.
template <class Channel> class ChannelFileCache {
public:
  struct Entry {
    bool bOpened = false; // false: the file could not be opened (skipped by the list)
    Channel udChannel;    // what the file says, its values moved into the arrays
    postdata::DoubleArraySmartPtrType pdX;
    postdata::DoubleArraySmartPtrType pdY;
    unsigned int uiSize = 0;
  };

  // The entry of path; read(path, entry) fills it the first time the path is asked for.
  template <class Read> const Entry& get(const std::string& path, Read&& read) {
    auto found = m_entries.find(path);
    if (found != m_entries.end())
      return found->second;
    Entry entry;
    read(path, entry);
    return m_entries.emplace(path, std::move(entry)).first->second;
  }

private:
  std::unordered_map<std::string, Entry> m_entries;
};

// A channel name of a list becomes part of a path beside the list; one that contains a
// '/' or ".." could reach files outside the list's folder and is refused.
inline bool isSafeChannelName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

} // namespace postdatareader
