#pragma once

#include <exception>
#include <string>

namespace postdatareader {
namespace diadem {

// Failure of a DIAdem data set: header file, channel fields or data file.
class DiademException : public std::exception {
public:
  explicit DiademException(std::string message) : m_strMessage(std::move(message)) {}
  const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
  std::string m_strMessage;
};

// Failure inside the header sections; DiademFile passes it on as a DiademException.
class HeaderReaderException : public std::exception {
public:
  explicit HeaderReaderException(std::string message) : m_strMessage(std::move(message)) {}
  const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
  std::string m_strMessage;
};

} // namespace diadem
} // namespace postdatareader
