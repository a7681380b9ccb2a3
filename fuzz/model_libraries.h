// The record-file calls of the fake of the libraries (tests/fake), renamed
// when the fake is built as the model of the fuzz targets, so that the real
// library's calls keep their names beside them. Same contracts as
// libraries/record_file.h.
#ifndef FUZZ_MODEL_LIBRARIES_H_
#define FUZZ_MODEL_LIBRARIES_H_

int ModelFspos(int handle, int keyNumber, const void* record);
int ModelFsget(int handle, int keyNumber, void* buffer, int length);
int ModelFsgetn(int handle, int keyNumber, void* buffer, int length);
int ModelFsdel(int handle, const void* record, int length);
int ModelFsputs(int handle, const void* record, int length);

#endif  // FUZZ_MODEL_LIBRARIES_H_
