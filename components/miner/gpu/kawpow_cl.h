// The OpenCL C programs of the GPU lane, carried as text and compiled at
// run time with no build options:
//   dag_items  fills an epoch's dataset from its light cache (512 parents
//              per item, as the CPU reference computes it);
//   search     hashes 16 nonces per 256-item work group and records the
//              winners against the full 256-bit target; its text is the
//              fixed template with the random program of one KawPoW period
//              (height / 3) spliced in at "/*PROGRAM*/".
// Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace solvenby::kawpow_cl {

// The period's program: one OpenCL C statement per line over `mix`
// (the lane's 32 registers), `c_dag` (the 4,096-word cache) and data0 to
// data3 (the round's dataset words).
std::string generate_program(std::uint64_t period);

// The search program's text for `period`.
std::string build_source(std::uint64_t period);

// The dataset program's text.
std::string_view dag_source();

// The statement texts of one merge and one math operation.
std::string merge(std::string_view dst, std::string_view src, std::uint32_t r);
std::string math(std::string_view a, std::string_view b, std::uint32_t r);

}  // namespace solvenby::kawpow_cl
