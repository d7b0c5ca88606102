#pragma once

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "io/file_loader_error.h"
#include "postdata_api.h"
#include "result_model/generic_data.h"

namespace postdatareader {

// Base of every file loader.
class POSTDATA_API CFLFileLoader {
public:
  CFLFileLoader() = default;
  virtual ~CFLFileLoader();
  CFLFileLoader(const CFLFileLoader&) = delete;
  CFLFileLoader& operator=(const CFLFileLoader&) = delete;

  virtual postdata::CDGenericData* fnLoadModel(const char* pcFile) = 0;
  virtual int fnLoadNextFrame() = 0;

  void fnSetErrorNum(int iErrNum) { m_iErrNum = iErrNum; }
  int fnGetErrorNum() { return m_iErrNum; }
  void setReaderName(const std::string& name) { m_strReaderName = name; }
  std::string readerName() const { return m_strReaderName; }
  void setErrorMessage(const std::string& msg) { m_strErrorMessage = msg; }
  void clearErrorMessage() { m_strErrorMessage.clear(); }
  std::string errorMessage() const { return m_strErrorMessage; }
  int fnValidFrame() { return m_bValidFrame ? 1 : -1; }
  // The last result while it exists; null once its caller has deleted it.
  postdata::CDGenericData* fnGetDataFile() { return resultAlive() ? m_pudDataFile : nullptr; }
  void fnSetPos(postdata::CADPOSITIONS udPos) { m_udPos = udPos; }
  postdata::CADPOSITIONS fnGetPos() const { return m_udPos; }

protected:
  // Records one failure: error number, reader name and message together. Loaders that
  // leave no message (kn3, HDF5) pass empty texts; their reason is the error number.
  void fail(int errorNumber, const std::string& reader = std::string(),
            const std::string& message = std::string()) {
    m_iErrNum = errorNumber;
    m_strReaderName = reader;
    m_strErrorMessage = message;
  }

  // The one load boundary: runs a reader and turns anything it throws into a failure
  // record. A FileLoaderError's text becomes the message; other exceptions give a
  // generic message, or none for a loader without messages (empty reader name).
  // Answers true when the reader returned normally. Running out of memory sets
  // memoryErrorNumber instead where one is given.
  template <class Read>
  bool runReader(const std::string& reader, int errorNumber, Read&& read,
                 int memoryErrorNumber = FL_ERR_NONE) noexcept {
    try {
      read();
      return true;
    } catch (const FileLoaderError& error) {
      failQuietly(errorNumber, reader, error.what());
    } catch (const std::bad_alloc&) {
      failQuietly(memoryErrorNumber != FL_ERR_NONE ? memoryErrorNumber : errorNumber, reader,
                  "Not enough memory to read the file.");
    } catch (const std::exception& error) {
      failQuietly(errorNumber, reader, error.what());
    } catch (...) {
      failQuietly(errorNumber, reader, "The file could not be read.");
    }
    return false;
  }

  // Every loader hands its result out through here: the result field is set and the
  // result watched, so that later work on it (frames, fnGetDataFile) can ask
  // resultAlive() first. The caller owns the result and may delete it at any time; a
  // loader never writes into a deleted result but answers -1 or null instead.
  postdata::CDGenericData* handOut(postdata::CDGenericData* result) {
    m_pudDataFile = result;
    m_pudWatched = result;
    m_wpResultLife = result ? result->lifeToken() : std::weak_ptr<const void>();
    return result;
  }
  // True while the result field holds a handed-out result that has not been deleted.
  // A result field set without handOut counts as not alive.
  bool resultAlive() const {
    return m_pudDataFile && m_pudDataFile == m_pudWatched && !m_wpResultLife.expired();
  }

  int m_iFrameCount = 0;
  int m_iErrNum = FL_ERR_NONE;
  int m_iCurrentFrame = -1;
  postdata::CDGenericData* m_pudDataFile = nullptr;
  bool m_bValidFrame = true;
  postdata::CADPOSITIONS m_udPos;
  std::string m_strErrorMessage;
  std::string m_strReaderName;

private:
  const postdata::CDGenericData* m_pudWatched = nullptr;
  std::weak_ptr<const void> m_wpResultLife;

  void failQuietly(int errorNumber, const std::string& reader, const char* message) noexcept {
    m_iErrNum = errorNumber;
    try {
      m_strReaderName = reader;
      m_strErrorMessage = reader.empty() ? std::string() : std::string(message);
    } catch (...) {
      // Out of memory while recording the failure: the error number still tells.
      m_strErrorMessage.clear();
    }
  }
};

} // namespace postdatareader
