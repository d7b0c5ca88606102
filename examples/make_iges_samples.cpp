// Writes the IGES samples of examples/data/iges (or of the folder given as the first
// argument), for the general loader's CAD import:
//
//   bracket.igs   a plate of 120 x 80 x 10 mm with a pin of radius 8 mm standing on it,
//                 written as trimmed surfaces in millimetres

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax2.hxx>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "examples/data/iges";
  BRep_Builder builder;
  TopoDS_Compound bracket;
  builder.MakeCompound(bracket);
  builder.Add(bracket, BRepPrimAPI_MakeBox(120.0, 80.0, 10.0).Shape());
  builder.Add(bracket,
              BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(60.0, 40.0, 10.0), gp_Dir(0, 0, 1)), 8.0, 30.0)
                  .Shape());
  IGESControl_Controller::Init();
  IGESControl_Writer writer("MM", 0);
  if (!writer.AddShape(bracket))
    return 1;
  writer.ComputeModel();
  const std::string path = folder + "/bracket.igs";
  if (!writer.Write(path.c_str())) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("wrote %s\n", path.c_str());
  return 0;
}
