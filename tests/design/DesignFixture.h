#pragma once
#include "design/IntensityEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace DesignFixture {

// Chooses a city as the user does.
inline void Choose(StormSession& s, const QString& province, const QString& city) {
  s.view.provinceIndex = int(s.view.provinces.indexOf(province));
  ASSERT_GE(s.view.provinceIndex, 0) << province.toStdString();
  s.selectProvince();
  s.view.cityIndex = int(s.view.cities.indexOf(city));
  ASSERT_GE(s.view.cityIndex, 0) << city.toStdString();
  s.selectCity();
}

// The real database, opened.
inline std::unique_ptr<TestSupport::Fixture> Real() {
  auto f = TestSupport::MakeRealFixture();
  EXPECT_EQ(f->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  return f;
}

inline std::unique_ptr<TestSupport::Fixture> Open(const QStringList& rows) {
  auto f = TestSupport::MakeFixture(TestSupport::Schema() + TestSupport::Options() + rows);
  const auto outcome = f->session->OpenDatabase();
  EXPECT_EQ(outcome.result, StormSession::OpenResult::Ok) << outcome.message.toStdString();
  return f;
}

}  // namespace DesignFixture
