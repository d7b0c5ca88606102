// Loaders. The base class is wrapped here; each concrete loader and its records
// are declared below it as they are added to the library. Character-array
// members of the records use the PADDEDTEXT typemaps of conversions.i:
//   %apply char PADDEDTEXT[ANY] { char cFilenam[ANY], char cRunid0[ANY] };

%{
#include "loaders/file_loader.h"
%}

namespace postdatareader {

%nodefaultctor CFLFileLoader;

class CFLFileLoader {
public:
  virtual ~CFLFileLoader();

  virtual postdata::CDGenericData* fnLoadModel(const char* pcFile);
  virtual int fnLoadNextFrame();

  void fnSetErrorNum(int iErrNum);
  int fnGetErrorNum();
  void setReaderName(const std::string& name);
  std::string readerName() const;
  void setErrorMessage(const std::string& msg);
  void clearErrorMessage();
  std::string errorMessage() const;
  int fnValidFrame();
  postdata::CDGenericData* fnGetDataFile();
  void fnSetPos(postdata::CADPOSITIONS udPos);
};

}  // namespace postdatareader
