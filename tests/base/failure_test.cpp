#include "base/failure.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Failure, ChainTextJoinsEveryCause) {
  Failure inner("decodificação falhou", {"arquivo truncado"});
  Failure outer = inner.wrapped("não foi possível ler a foto");
  EXPECT_EQ(outer.chain_text(), "não foi possível ler a foto: decodificação falhou: arquivo truncado");
  EXPECT_EQ(Failure("só").chain_text(), "só");
}

TEST(Result, HoldsValueOrFailure) {
  Result<int> a = 3;
  Result<int> b = Failure("x");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.failure().message, "x");
}

}  // namespace
}  // namespace quorvel
