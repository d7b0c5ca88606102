/*
 * Probes an HDF5 file's "MODEL_0" group for five attributes and prints each answer.
 */
#include <hdf5.h>
#include <stdio.h>
int main(int argc, char** argv) {
  H5Eset_auto2(H5E_DEFAULT, NULL, NULL);
  hid_t f = H5Fopen(argv[1], H5F_ACC_RDONLY, H5P_DEFAULT);
  if (f < 0) return 1;
  hid_t g = H5Gopen2(f, "MODEL_0", H5P_DEFAULT);
  if (g >= 0) {
    const char* names[] = {"TYPE", "VERSION", "RUNID0", "RUNID1", "RUNID2"};
    /* Negative means the lookup itself failed, 0 absent, positive present. */
    for (int i = 0; i < 5; ++i) printf("%s %d\n", names[i], (int)H5Aexists(g, names[i]));
    H5Gclose(g);
  }
  H5Fclose(f);
  return 0;
}
