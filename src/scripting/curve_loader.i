// The curve loader: every curve file kind the library reads, into a CDPlotData
// (or a CDEnergyData, which scripts see as its CDGenericData base).

%{
#include "loaders/curves/th_loader.h"
%}

namespace postdatareader {

class CFLThLoader : public CFLFileLoader {
public:
  CFLThLoader();
  virtual ~CFLThLoader();

  virtual postdata::CDGenericData* fnLoadModel(const char* pcFile);
  virtual int fnLoadNextFrame();
};

}  // namespace postdatareader
