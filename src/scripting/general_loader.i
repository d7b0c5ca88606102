// The general loader: the loader scripts normally use. Its results are borrowed,
// like every loader's.

%{
#include "loaders/general/general_loader.h"
%}

namespace postdatareader {

class CFLGeneralLoader : public CFLFileLoader {
public:
  CFLGeneralLoader();
  virtual ~CFLGeneralLoader();

  virtual postdata::CDGenericData* fnLoadModel(const char* pcStrFile);
  virtual int fnLoadNextFrame();
};

}  // namespace postdatareader
