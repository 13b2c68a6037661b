// Growing the context tree after a symbol, and restoring the model when its memory is full.
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/ppmd/ppmd_model.h"

namespace nq::codecs::ppmd {
namespace {

// Same limit as the decoding side's. The thresholds below come from it: kMaxFreq / 4 is 31 and
// kMaxFreq - 9 is 115.
constexpr unsigned kMaxFreq = 124;

// The state of symbol among the states from s on; the context has it. The SSE2 form compares
// eight states (48 bytes) a step and keeps the results of their symbol bytes: it may read up to
// 48 bytes past the state it finds, which the allocator's slack covers.
State* FindSymbol(State* s, std::uint8_t symbol) {
#if defined(__SSE2__)
  // A State is six bytes with its symbol first, so this keeps one bit per state. A match in a
  // count or successor byte is dropped, and countr_zero then gives the byte offset of the first
  // matching state.
  constexpr std::uint64_t kSymbolBytes = 0x41041041041;  // bits 0, 6, ..., 42
  const __m128i want = _mm_set1_epi8(static_cast<char>(symbol));
  for (auto* p = reinterpret_cast<std::uint8_t*>(s);; p += 8 * sizeof(State)) {
    const auto eq = [&](int at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, want)));
    };
    const std::uint64_t hits = (eq(0) | eq(16) << 16 | eq(32) << 32) & kSymbolBytes;
    // The loop ends only on a hit, so it relies on the precondition that the context holds the
    // symbol.
    if (hits != 0) return reinterpret_cast<State*>(p + std::countr_zero(hits));
  }
#else
  while (s->Symbol != symbol) ++s;
  return s;
#endif
}

}  // namespace

// Runs after every symbol that was not found at full order in a real successor context. It bumps
// the symbol in the suffix context, links the found state to a successor context, and adds the
// symbol to each context from maxContext_ down to minContext_. It leaves minContext_ and
// maxContext_ at the context to decode in next.
void Model::UpdateModel() {
  State* const found = foundState_;
  std::uint32_t fSuccessor = Successor(found);
  const unsigned fFreq = found->Freq;
  const std::uint8_t fSymbol = found->Symbol;
  Context* const mc = minContext_;
  State* s = nullptr;

  // The symbol's count in the next shorter context goes up too.
  if (fFreq < kMaxFreq / 4 && mc->Suffix != 0) {
    Context* c = mem_.Suffix(mc);
    if (c->NumStats == 0) {
      s = OneState(c);
      if (s->Freq < 32) ++s->Freq;
    } else {
      s = mem_.Stats(c);
      if (s->Symbol != fSymbol) {
        s = FindSymbol(s + 1, fSymbol);
        // Moves the state one place forward when its count has caught up with its neighbour's,
        // which keeps the states close to sorted by count.
        if (s[0].Freq >= s[-1].Freq) {
          std::swap(s[0], s[-1]);
          --s;
        }
      }
      if (s->Freq < kMaxFreq - 9) {
        s->Freq = static_cast<std::uint8_t>(s->Freq + 2);
        c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 2);
      }
    }
  }

  // c starts at the longest context. The loop below walks it down to mc, and RestoreModel takes it
  // as the point where its undoing stops.
  Context* c = maxContext_;
  // With no fall in order and a successor already set, only the successor chain is built. The
  // return skips the text write and the loop that adds the symbol to longer contexts.
  if (orderFall_ == 0 && fSuccessor != 0) {
    Context* cs = CreateSuccessors(true, s, mc);
    if (cs == nullptr) {
      // Because c is still maxContext_ here, RestoreModel has no context to take the symbol back
      // from.
      SetSuccessor(found, 0);
      RestoreModel(c);
      return;
    }
    SetSuccessor(found, mem_.Ref(cs));
    maxContext_ = cs;
    return;
  }

  *mem_.Text++ = fSymbol;
  std::uint32_t successor = mem_.Ref(mem_.Text);
  // The text area has grown into the units, so the memory is full.
  if (mem_.Text >= mem_.UnitsStart) {
    RestoreModel(c);
    return;
  }
  if (fSuccessor == 0) {
    Context* cs = ReduceOrder(s, mc);
    if (cs == nullptr) {
      RestoreModel(c);
      return;
    }
    fSuccessor = mem_.Ref(cs);
  } else if (mem_.Base() + fSuccessor < mem_.UnitsStart) {
    Context* cs = CreateSuccessors(false, s, mc);
    if (cs == nullptr) {
      RestoreModel(c);
      return;
    }
    fSuccessor = mem_.Ref(cs);
  }
  // Once the order fall ends, the new states point at the real successor context instead of the
  // text. The text byte is taken back when the path had escaped.
  if (--orderFall_ == 0) {
    successor = fSuccessor;
    mem_.Text -= (maxContext_ != minContext_);
  }

  // Adds the symbol to the longer contexts it was not found in.
  const unsigned ns = mc->NumStats;
  // The found context's escape share, less one per state. It weighs the new state's initial count.
  const std::uint32_t s0 = mc->SummFreq - ns - fFreq;
  const std::uint8_t flag = 0x08 * (fSymbol >= 0x40);
  for (; c != mc; c = mem_.Suffix(c)) {
    const unsigned ns1 = c->NumStats;
    if (ns1 != 0) {
      if ((ns1 & 1) != 0) {
        // The states fill their units: one more unit is needed.
        const unsigned oldNU = (ns1 + 1) >> 1;
        const unsigned i = mem_.UnitsToIndex(oldNU);
        // Blocks come in allocator size classes, so a new block is needed only when the class
        // changes. The old block goes back to the free list of class i.
        if (i != mem_.UnitsToIndex(oldNU + 1)) {
          void* ptr = mem_.AllocUnits(i + 1);
          if (ptr == nullptr) {
            RestoreModel(c);
            return;
          }
          State* old = mem_.Stats(c);
          std::memcpy(ptr, old, oldNU * kUnitSize);
          mem_.InsertNode(old, i);
          c->Stats = mem_.Ref(ptr);
        }
      }
      c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + (3 * ns1 + 1 < ns));
    } else {
      // A binary context gets a one-unit block of states. Its single state is copied in, and the
      // added state follows it at index 1.
      State* s2 = static_cast<State*>(mem_.AllocUnits(0));
      if (s2 == nullptr) {
        RestoreModel(c);
        return;
      }
      *s2 = *OneState(c);
      c->Stats = mem_.Ref(s2);
      // For example, a count of 20 becomes 40, and a count of 30 or more becomes 120.
      if (s2->Freq < kMaxFreq / 4 - 1)
        s2->Freq = static_cast<std::uint8_t>(s2->Freq << 1);
      else
        s2->Freq = kMaxFreq - 4;
      c->SummFreq = static_cast<std::uint16_t>(s2->Freq + initEsc_ + (ns > 2));
    }
    // Example: fFreq 5, c->SummFreq 20 and s0 30 give cf 260 and sf 50. Since 260 < 300, cf
    // becomes 1 + 1 + 1 = 3, and SummFreq grows by 4.
    std::uint32_t cf = 2 * fFreq * (c->SummFreq + 6u);
    const std::uint32_t sf = s0 + c->SummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + cf);
    }
    State* added = mem_.Stats(c) + ns1 + 1;
    SetSuccessor(added, successor);
    added->Symbol = fSymbol;
    added->Freq = static_cast<std::uint8_t>(cf);
    c->Flags |= flag;
    c->NumStats = static_cast<std::uint8_t>(ns1 + 1);
  }
  maxContext_ = minContext_ = mem_.Ctx(fSuccessor);
}

// Creates the chain of binary contexts that follow the found symbol in the contexts from c
// down to the first one whose successor is already a context.
Context* Model::CreateSuccessors(bool skip, State* s1, Context* c) {
  // upBranch is the text position the found symbol points to. ps gathers the states, one per
  // shorter context, that still point there.
  const std::uint32_t upBranch = Successor(foundState_);
  const std::uint8_t fSymbol = foundState_->Symbol;
  State* ps[kMaxOrder + 2];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = foundState_;

  while (c->Suffix != 0) {
    State* s;
    c = mem_.Suffix(c);
    if (s1 != nullptr) {
      s = s1;
      s1 = nullptr;
    } else if (c->NumStats != 0) {
      s = FindSymbol(mem_.Stats(c), fSymbol);
      if (s->Freq < kMaxFreq - 9) {
        ++s->Freq;
        ++c->SummFreq;
      }
    } else {
      s = OneState(c);
      s->Freq = static_cast<std::uint8_t>(s->Freq +
                                          ((mem_.Suffix(c)->NumStats == 0) & (s->Freq < 24)));
    }
    const std::uint32_t successor = Successor(s);
    // A state pointing elsewhere already has a successor context, and the new chain hangs under it
    // as its suffix.
    if (successor != upBranch) {
      c = mem_.Ctx(successor);
      if (numPs == 0) return c;
      break;
    }
    // Running out of room is reported as a null result, the same as a failed allocation, and
    // callers then restore the model.
    if (numPs == sizeof(ps) / sizeof(ps[0])) return nullptr;  // deeper than any order
    ps[numPs++] = s;
  }
  if (numPs == 0) return c;

  // The new contexts predict the symbol that followed in the text.
  State up;
  // The byte at upBranch is the one that followed the symbol in the text. The new state points one
  // byte further on.
  up.Symbol = mem_.Base()[upBranch];
  SetSuccessor(&up, upBranch + 1);
  const auto flags = static_cast<std::uint8_t>(0x10 * (fSymbol >= 0x40) + 0x08 * (up.Symbol >= 0x40));
  if (c->NumStats == 0) {
    up.Freq = OneState(c)->Freq;
  } else {
    const State* s = FindSymbol(mem_.Stats(c), up.Symbol);
    // Example: a count of 9 gives cf 8. With SummFreq 20 and NumStats 3, s0 is 9. Since 16 > 9,
    // extra is (8 + 18 - 3) / 9 = 2, so up.Freq is 3.
    const std::uint32_t cf = s->Freq - 1u;
    const std::uint32_t s0 = c->SummFreq - c->NumStats - cf;
    std::uint32_t extra;
    if (2 * cf <= s0)
      extra = 5 * cf > s0;
    else
      extra = s0 != 0 ? (cf + 2 * s0 - 3) / s0 : cf;
    up.Freq = static_cast<std::uint8_t>(1 + extra);
  }

  // The states are popped shortest context first, so each new context's suffix is the one made
  // just before it. When an allocation fails, the states linked so far keep their new successors.
  do {
    Context* c1 = mem_.AllocContext();
    if (c1 == nullptr) return nullptr;
    c1->NumStats = 0;
    c1->Flags = flags;
    *OneState(c1) = up;
    c1->Suffix = mem_.Ref(c);
    SetSuccessor(ps[--numPs], mem_.Ref(c1));
    c = c1;
  } while (numPs != 0);
  return c;
}

// The found symbol had no successor: points it, and the shorter contexts' states without one,
// at the text, and returns the context to go on with.
Context* Model::ReduceOrder(State* s1, Context* c) {
  State* s = nullptr;
  Context* const c1 = c;
  // The found state and each suffix state without a successor are pointed at the current text
  // position, and each one raises orderFall_.
  const std::uint32_t upBranch = mem_.Ref(mem_.Text);
  const std::uint8_t fSymbol = foundState_->Symbol;
  SetSuccessor(foundState_, upBranch);
  ++orderFall_;

  for (;;) {
    if (s1 != nullptr) {
      c = mem_.Suffix(c);
      s = s1;
      s1 = nullptr;
    } else {
      // At the root with no successor found, the root itself is the context to go on with.
      if (c->Suffix == 0) return c;
      c = mem_.Suffix(c);
      if (c->NumStats != 0) {
        s = FindSymbol(mem_.Stats(c), fSymbol);
        if (s->Freq < kMaxFreq - 9) {
          s->Freq = static_cast<std::uint8_t>(s->Freq + 2);
          c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 2);
        }
      } else {
        s = OneState(c);
        s->Freq = static_cast<std::uint8_t>(s->Freq + (s->Freq < 32));
      }
    }
    if (Successor(s) != 0) break;
    SetSuccessor(s, upBranch);
    ++orderFall_;
  }

  // A successor at or below upBranch lies in the text. CreateSuccessors reads foundState_, so s
  // stands in for it during the call.
  if (Successor(s) <= upBranch) {
    State* const saved = foundState_;
    foundState_ = s;
    Context* successor = CreateSuccessors(false, nullptr, c);
    SetSuccessor(s, successor != nullptr ? mem_.Ref(successor) : 0);
    foundState_ = saved;
  }
  // Here the found state can point straight at the context, and the byte just written to the text
  // is withdrawn.
  if (orderFall_ == 1 && c1 == maxContext_) {
    SetSuccessor(foundState_, Successor(s));
    --mem_.Text;
  }
  if (Successor(s) == 0) return nullptr;
  return mem_.Ctx(Successor(s));
}

// Called on any memory failure in UpdateModel. c1 is the context where that call stopped adding
// states, so maxContext_ down to c1 holds the partly added symbol.
void Model::RestoreModel(Context* c1) {
  if (restoreMethod_ == kRestoreRestart) {
    RestartModel();
    return;
  }
  mem_.Text = mem_.TextStart();
  Context* c = maxContext_;
  // The contexts that just gained the symbol lose it again.
  for (; c != c1; c = mem_.Suffix(c)) {
    // Example: a single state with count 20 keeps (20 + 11) >> 3 = 3.
    if (--c->NumStats == 0) {
      const State only = *mem_.Stats(c);
      State* stats = mem_.Stats(c);
      c->Flags = static_cast<std::uint8_t>((c->Flags & 0x10) + 0x08 * (only.Symbol >= 0x40));
      *OneState(c) = only;
      mem_.SpecialFreeUnit(stats);
      OneState(c)->Freq = static_cast<std::uint8_t>((OneState(c)->Freq + 11) >> 3);
    } else {
      // Before the decrement the context had NumStats + 2 states, so its block was (NumStats + 3)
      // >> 1 units. Scale 0 only moves the states.
      Refresh(c, (c->NumStats + 3u) >> 1, 0);
    }
  }
  // Binary states are halved with rounding up, so 7 becomes 4. Larger contexts halve their counts
  // once SummFreq exceeds 128 + 4 per state.
  for (; c != minContext_; c = mem_.Suffix(c)) {
    if (c->NumStats == 0) {
      State* s = OneState(c);
      s->Freq = static_cast<std::uint8_t>(s->Freq - (s->Freq >> 1));
    } else {
      c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 4);
      if (c->SummFreq > 128 + 4 * c->NumStats) Refresh(c, (c->NumStats + 2u) >> 1, 1);
    }
  }

  if (mem_.UsedMemory() < (mem_.Size() >> 1)) {
    RestartModel();
    return;
  }
  while (maxContext_->Suffix != 0) maxContext_ = mem_.Suffix(maxContext_);
  // Cuts the whole tree from the root until at most three quarters of the memory is in use.
  do {
    CutOff(maxContext_, 0);
    mem_.ExpandTextArea();
  } while (mem_.UsedMemory() > 3 * (mem_.Size() >> 2));
  mem_.GlueCount = 0;
  orderFall_ = maxOrder_;
}

// Drops the states that point into the text and the contexts deeper than the order; returns
// the context's reference, or 0 when it is gone.
std::uint32_t Model::CutOff(Context* ctx, unsigned order) {
  // A binary context survives only through a successor context, or, when its successor is cleared,
  // at order 9 or below. A successor in the text or of 0 frees it.
  if (ctx->NumStats == 0) {
    State* s = OneState(ctx);
    if (mem_.Base() + Successor(s) >= mem_.UnitsStart) {
      if (order < maxOrder_)
        SetSuccessor(s, CutOff(mem_.Ctx(Successor(s)), order + 1));
      else
        SetSuccessor(s, 0);
      if (Successor(s) != 0 || order <= 9) return mem_.Ref(ctx);
    }
    mem_.SpecialFreeUnit(ctx);
    return 0;
  }

  const unsigned nu = (ctx->NumStats + 2u) >> 1;
  ctx->Stats = mem_.Ref(mem_.MoveUnitsUp(mem_.Stats(ctx), nu));
  int i = ctx->NumStats;
  // The walk goes from the last state down, so a state swapped in from the end has already been
  // handled.
  for (int k = i; k >= 0; --k) {
    State* s = mem_.Stats(ctx) + k;
    if (mem_.Base() + Successor(s) < mem_.UnitsStart) {
      State* last = mem_.Stats(ctx) + (i--);
      SetSuccessor(s, 0);
      std::swap(*s, *last);
    } else if (order < maxOrder_) {
      SetSuccessor(s, CutOff(mem_.Ctx(Successor(s)), order + 1));
    } else {
      SetSuccessor(s, 0);
    }
  }

  // The root, at order 0, keeps all its states even when their successors are cleared.
  if (i != ctx->NumStats && order != 0) {
    ctx->NumStats = static_cast<std::uint8_t>(i);
    State* s = mem_.Stats(ctx);
    if (i < 0) {
      mem_.FreeUnits(s, nu);
      mem_.SpecialFreeUnit(ctx);
      return 0;
    }
    if (i == 0) {
      const State only = *s;
      ctx->Flags = static_cast<std::uint8_t>((ctx->Flags & 0x10) + 0x08 * (only.Symbol >= 0x40));
      *OneState(ctx) = only;
      mem_.FreeUnits(s, nu);
      OneState(ctx)->Freq = static_cast<std::uint8_t>((OneState(ctx)->Freq + 11) >> 3);
    } else {
      // The counts are halved only when SummFreq exceeds 16 times the new NumStats.
      Refresh(ctx, nu, ctx->SummFreq > 16 * i);
    }
  }
  return mem_.Ref(ctx);
}

// Moves the states to a block of the right size and scales their counts down by scale bits.
void Model::Refresh(Context* ctx, unsigned oldNU, unsigned scale) {
  // Needs at least two states, as the loop runs NumStats times. Flag 0x04 survives only when
  // scaling.
  unsigned i = ctx->NumStats;
  State* s = static_cast<State*>(mem_.ShrinkUnits(mem_.Stats(ctx), oldNU, (i + 2) >> 1));
  ctx->Stats = mem_.Ref(s);
  unsigned flags = (ctx->Flags & (0x10 + 0x04 * scale)) + 0x08 * (s->Symbol >= 0x40);
  unsigned escFreq = ctx->SummFreq - s->Freq;
  s->Freq = static_cast<std::uint8_t>((s->Freq + scale) >> scale);
  unsigned sumFreq = s->Freq;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<std::uint8_t>((s->Freq + scale) >> scale);
    sumFreq += s->Freq;
    flags |= 0x08 * (s->Symbol >= 0x40);
  } while (--i);
  // Example with scale 1: counts 9 and 4 with SummFreq 20 leave an escape of 7. This gives counts
  // 5 and 2 and a SummFreq of 7 + 4 = 11.
  ctx->SummFreq = static_cast<std::uint16_t>(sumFreq + ((escFreq + scale) >> scale));
  ctx->Flags = static_cast<std::uint8_t>(flags);
}

}  // namespace nq::codecs::ppmd
