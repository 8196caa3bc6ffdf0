// The OpenCL entry points, taken with dlsym from the ICD loader
// ("libOpenCL.so.1") that gpu::opencl_allowed opens once and keeps. Internal
// to the GPU lane.
#pragma once

#include <CL/cl.h>

#include <string>

namespace solvenby::opencl {

struct Api {
#define SOLVENBY_CL_FN(name) decltype(&::name) name = nullptr
  SOLVENBY_CL_FN(clGetPlatformIDs);
  SOLVENBY_CL_FN(clGetDeviceIDs);
  SOLVENBY_CL_FN(clGetDeviceInfo);
  SOLVENBY_CL_FN(clCreateContext);
  SOLVENBY_CL_FN(clCreateCommandQueue);
  SOLVENBY_CL_FN(clCreateProgramWithSource);
  SOLVENBY_CL_FN(clBuildProgram);
  SOLVENBY_CL_FN(clGetProgramBuildInfo);
  SOLVENBY_CL_FN(clCreateKernel);
  SOLVENBY_CL_FN(clSetKernelArg);
  SOLVENBY_CL_FN(clEnqueueNDRangeKernel);
  SOLVENBY_CL_FN(clFinish);
  SOLVENBY_CL_FN(clCreateBuffer);
  SOLVENBY_CL_FN(clEnqueueReadBuffer);
  SOLVENBY_CL_FN(clReleaseMemObject);
  SOLVENBY_CL_FN(clReleaseKernel);
  SOLVENBY_CL_FN(clReleaseProgram);
  SOLVENBY_CL_FN(clReleaseCommandQueue);
  SOLVENBY_CL_FN(clReleaseContext);
#undef SOLVENBY_CL_FN
};

// The loaded entry points; null when OpenCL is not allowed or not present.
const Api* api();

// The standard name of an OpenCL error code ("CL_OUT_OF_RESOURCES").
std::string error_name(cl_int code);

}  // namespace solvenby::opencl
