/*
 * Turns the child's input-method messages into edits of the text field. imeMessage is the way in:
 * composition strings are read from the input context and go out through composed, which picks the
 * field's client or plain events. The steps share SurfaceInput: `textInput` is the current field,
 * `ime` whether the input method is switched on, `composition` the range pending for a commit, and
 * `reconvert` a range confirmed by imeRequest that the next delivered text takes. setTextInput
 * changes the field and has to settle the old composition before the context is detached.
 */
#include "zemi/internal/windows/surface_ime.h"

#include "base/utf/utf.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/ime.h"
#include "zemi/internal/windows/syscalls.h"

#include <memory>
#include <vector>

namespace zemi::windows {

using platform::SurfaceEvent;
using platform::SurfaceEventKind;

// imeRequest hands the system's record to the pure code as raw bytes, so a differing header size
// or request number has to stop the build.
static_assert(sizeof(RECONVERTSTRING) == pure::kReconvertHeader);
static_assert(IMR_RECONVERTSTRING == pure::kImrReconvertString &&
              IMR_CONFIRMRECONVERTSTRING == pure::kImrConfirmReconvertString &&
              IMR_DOCUMENTFEED == pure::kImrDocumentFeed);

namespace {

// The child's context for one scope; null when the child has none.
class imeContext {
 public:
  explicit imeContext(HWND child) : child_(child), himc_(sys::ImmGetContext(child)) {}
  ~imeContext() {
    if (himc_) sys::ImmReleaseContext(child_, himc_);
  }
  // A copy would release the same context twice.
  imeContext(const imeContext&) = delete;
  imeContext& operator=(const imeContext&) = delete;
  HIMC get() const { return himc_; }
  explicit operator bool() const { return himc_ != nullptr; }

 private:
  HWND child_;
  HIMC himc_;
};

// Client pointers alone tell fields apart: two states without a client count as one field,
// whatever their text.
bool sameClient(const platform::TextInputState& a, const platform::TextInputState& b) {
  return a.Client == b.Client;
}

void sendEmptyComposition(SurfaceInput& input) {
  SurfaceEvent e;
  e.Kind = SurfaceEventKind::Composition;
  send(input, e);
}

// One message can carry both a result and a new composition. The result goes first, so that it
// replaces the old marked text before the new composition is marked. Without a context nothing is
// delivered or placed.
void composition(SurfaceInput& input, HWND child, LPARAM changes) {
  {
    const imeContext context(child);
    if (!context) return;
    if (changes & GCS_RESULTSTR) {
      if (std::string text = imeString(context.get(), GCS_RESULTSTR); !text.empty()) {
        SurfaceEvent e;
        e.Kind = SurfaceEventKind::Text;
        e.Text = std::move(text);
        composed(input, std::move(e));
      }
    }
    // Unlike an empty result, an empty composition is delivered: it clears the text marked so far.
    if (changes & GCS_COMPSTR) {
      SurfaceEvent e;
      e.Kind = SurfaceEventKind::Composition;
      e.Text = imeString(context.get(), GCS_COMPSTR);
      // For this index the return value is the cursor itself, in UTF-16 units, not a byte count.
      // The caret counts code points: cursor 2 after U+1F600 gives 1, and -1 or 99 over three kana
      // gives 3.
      const LONG cursor = sys::ImmGetCompositionStringW(context.get(), GCS_CURSORPOS, nullptr, 0);
      e.Caret = pure::compositionCaret(base::utf::Utf8To16(e.Text), cursor);
      composed(input, std::move(e));
    } else if (!(changes & GCS_RESULTSTR) && imeString(context.get(), GCS_COMPSTR).empty()) {
      // Neither part changed and nothing is composed: the composition was dropped.
      if (std::shared_ptr<platform::TextInputClient> client = input.textInput.Client) {
        input.composition.Cancel(*client);
      } else {
        sendEmptyComposition(input);
      }
    }
  }
  // Comes last, so it uses the caret as it stands after the content has taken the text.
  placeIME(input, child);
}

void endComposition(SurfaceInput& input) {
  // A reconversion that ended without text must not redirect what is typed later.
  input.reconvert.reset();
  if (std::shared_ptr<platform::TextInputClient> client = input.textInput.Client) {
    input.composition.End(*client);
  } else {
    sendEmptyComposition(input);
  }
}

}  // namespace

void detachIME(HWND child) { sys::ImmAssociateContextEx(child, nullptr, 0); }

void notifyIME(HWND child, DWORD action) {
  const imeContext context(child);
  if (context) sys::ImmNotifyIME(context.get(), NI_COMPOSITIONSTR, action, 0);
}

void setTextInput(SurfaceInput& input, HWND child, const platform::TextInputState& state) {
  // Needs the old state, so it runs before `textInput` is overwritten.
  if (input.textInput.Active && !sameClient(input.textInput, state)) {
    // Another field: what was composed for the old one goes nowhere.
    input.composition.Reset();
    notifyIME(child, CPS_CANCEL);
    input.reconvert.reset();
  }
  input.textInput = state;
  const bool wanted = state.Active && !state.NoInputMethod;
  // The association changes only when the wish does; the same field set again just moves the
  // windows.
  if (wanted != input.ime) {
    input.ime = wanted;
    if (wanted) {
      sys::ImmAssociateContextEx(child, nullptr, IACE_DEFAULT);
    } else {
      input.reconvert.reset();
      // Must precede detachIME: notifyIME reaches the composition through the child's context.
      notifyIME(child, CPS_COMPLETE);  // what was being composed is kept
      detachIME(child);
    }
  }
  if (wanted) placeIME(input, child);
}

void placeIME(const SurfaceInput& input, HWND child) {
  const imeContext context(child);
  if (!context) return;
  const platform::RectF& caret = input.textInput.Caret;
  const pure::imePlacement p = pure::imePlacementOf(caret.X, caret.Y, caret.H, dpiOf(input.parent));
  COMPOSITIONFORM form{};
  form.dwStyle = CFS_POINT;
  form.ptCurrentPos = {p.composition.x, p.composition.y};
  sys::ImmSetCompositionWindow(context.get(), &form);
  CANDIDATEFORM candidate{};
  candidate.dwIndex = 0;
  // Keeps the candidate list off `rcArea`, the area around the caret.
  candidate.dwStyle = CFS_EXCLUDE;
  candidate.ptCurrentPos = {p.candidate.x, p.candidate.y};
  candidate.rcArea = {p.excluded.left, p.excluded.top, p.excluded.right, p.excluded.bottom};
  sys::ImmSetCandidateWindow(context.get(), &candidate);
}

std::string imeString(HIMC context, DWORD index) {
  const LONG bytes = sys::ImmGetCompositionStringW(context, index, nullptr, 0);
  if (bytes <= 0) return {};
  // An odd count still fits: the buffer rounds up to whole units.
  std::u16string units((static_cast<std::size_t>(bytes) + 1) / 2, u'\0');
  const LONG read = sys::ImmGetCompositionStringW(context, index, units.data(),
                                                  static_cast<DWORD>(units.size() * sizeof(char16_t)));
  if (read <= 0) return {};
  // Counts are in bytes and half a unit is dropped: 7 bytes get a buffer of 4 units, and 3 are
  // kept.
  units.resize(std::min(units.size(), static_cast<std::size_t>(read) / 2));
  return base::utf::Utf16To8(units);
}

void composed(SurfaceInput& input, SurfaceEvent event) {
  // Served once: after a confirmed 1-2, a commit of "B" replaces 1-2 and a following "C" carries
  // no range.
  if (input.reconvert) {
    event.Replace = true;
    event.From = input.reconvert->first;
    event.To = input.reconvert->second;
    input.reconvert.reset();
  }
  // The client may change the text field while it runs: keep it for the call.
  std::shared_ptr<platform::TextInputClient> client = input.textInput.Client;
  if (!client) {
    send(input, event);
    return;
  }
  std::optional<platform::TextRange> range;
  if (event.Replace) range = platform::TextRange{event.From, event.To};
  if (event.Kind == SurfaceEventKind::Text) {
    input.composition.Replace(*client, range, event.Text);  // the pending range when no range is given
    return;
  }
  // The new composition supersedes any range still waiting for a commit.
  input.composition.Reset();
  // The client counts UTF-16 units: caret 1 after U+1F600 becomes 2. Equal ends make it a caret,
  // not a selection.
  const std::int64_t k = pure::unitsOfCodePoints(event.Text, event.Caret);
  client->SetMarkedText(range, event.Text, platform::TextRange{k, k});
}

// Answers 0 when the request is refused. Offsets in the record refer to `text`, which is an
// excerpt when there is a client and the field's whole text otherwise.
LRESULT imeRequest(SurfaceInput& input, WPARAM wParam, LPARAM lParam) {
  if (!input.textInput.Active) return 0;
  if (wParam != IMR_RECONVERTSTRING && wParam != IMR_DOCUMENTFEED && wParam != IMR_CONFIRMRECONVERTSTRING) return 0;
  std::shared_ptr<platform::TextInputClient> client = input.textInput.Client;
  std::optional<platform::TextContext> context;
  std::u16string text;
  std::int64_t selStart = 0, selEnd = 0;
  if (client) {
    // With 1101-1102 selected in 1103 units, the excerpt starts at 1102 - 1024 = 78, so `SelStart`
    // is 1023.
    context = platform::ClientTextContext(*client, 1024, 1024);
    text = base::utf::Utf8To16(context->Text);
    selStart = context->SelStart;
    selEnd = context->SelEnd;
  } else {
    const std::string& t = input.textInput.Text;
    text = base::utf::Utf8To16(t);
    // The field's offsets are code points: 1-2 in "a", U+1F600, "c" becomes units 1-3.
    selStart = pure::unitsOfCodePoints(t, input.textInput.Start);
    selEnd = pure::unitsOfCodePoints(t, input.textInput.End);
  }
  auto* record = reinterpret_cast<std::uint8_t*>(lParam);
  if (wParam != IMR_CONFIRMRECONVERTSTRING) {
    // A null record asks for the size: 4 units need 32 + 8 = 40 bytes, and a record of 39 is
    // answered 0.
    return static_cast<LRESULT>(pure::reconvertAnswer(record, text, selStart, selEnd));
  }
  if (!record) return 0;
  const std::optional<pure::unitRange> r = pure::confirmedRange(record, static_cast<std::int64_t>(text.size()));
  if (!r) return 0;
  if (context) {
    // Back to the client's own offsets: 1023-1024 in an excerpt starting at 78 is 1101-1102.
    const platform::TextRange doc = context->Range({r->start, r->end});
    input.reconvert.emplace(doc.Start, doc.End);
  } else {
    // Without a client the range returns to code points, the measure of the event's `From` and
    // `To`: units 1-3 around U+1F600 become 1-2.
    input.reconvert.emplace(pure::codePointsIn(text, r->start), pure::codePointsIn(text, r->end));
  }
  return 1;
}

bool imeMessage(SurfaceInput& input, HWND child, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_IME_SETCONTEXT:
      // The content draws the composition: the system's window never shows.
      result = sys::DefWindowProcW(child, msg, wParam,
                                   static_cast<LPARAM>(static_cast<ULONG_PTR>(lParam) &
                                                       ~static_cast<ULONG_PTR>(ISC_SHOWUICOMPOSITIONWINDOW)));
      return true;
    case WM_IME_STARTCOMPOSITION:
      placeIME(input, child);  // and not passed on: no default composition window
      return true;
    case WM_IME_COMPOSITION:
      composition(input, child, lParam);  // handled, so no WM_IME_CHAR is made
      return true;
    case WM_IME_ENDCOMPOSITION:
      endComposition(input);
      return true;
    case WM_IME_CHAR:
      // Swallowed, since the result string already brought the text; the default procedure would
      // turn it into a second character.
      return true;
    case WM_IME_REQUEST:
      result = imeRequest(input, wParam, lParam);
      return true;
    default:
      return false;
  }
}

}  // namespace zemi::windows
