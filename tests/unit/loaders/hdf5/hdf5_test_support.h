#pragma once
// What the HDF5 loader tests share: a private folder for the files they write, and an
// animation load that hands the result to the test.

#include <memory>
#include <string>

#include "loaders/hdf5/hdf5_loader.h"
#include "result_model/animation_data.h"
#include "result_model/other_collections.h"
#include "unit/loaders/kn3/kn3_temp_dir.h"

namespace hdf5test {

class LoaderTest : public kn3test::TempDirTest {
protected:
  std::string path(const char* name) { return (dir / name).string(); }

  // The animation the loader made, owned by the caller; null for anything else.
  static std::unique_ptr<postdata::CDAnimationData>
  loadAnimation(postdatareader::CFLHdf5Loader& loader, const std::string& file) {
    std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(file.c_str()));
    auto* animation = dynamic_cast<postdata::CDAnimationData*>(result.get());
    if (animation != nullptr)
      result.release();
    return std::unique_ptr<postdata::CDAnimationData>(animation);
  }

  static postdata::CADEntityCollection* collection(postdata::CADGeneric* entity) {
    return dynamic_cast<postdata::CADEntityCollection*>(entity);
  }
};

} // namespace hdf5test
