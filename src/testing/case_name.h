#ifndef DBUPGRADE_TESTING_CASE_NAME_H_
#define DBUPGRADE_TESTING_CASE_NAME_H_

#include <gtest/gtest.h>

#include <string>

namespace dbupgrade::testing {

// Names each instance of a parameterised test by its case's `name` field.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_CASE_NAME_H_
