/*
 * Hosts the system's HTML control inside a child window and keeps its COM lifetime tied to that
 * window. WebBrowser owns the window and one reference to a BrowserSite, which creates the
 * control, answers its callbacks and holds the COM pointers to it. Create makes the window first
 * and then embeds, because activation needs an existing host window to draw in. Afterwards size
 * changes arrive through HandleMessage, while key messages come from a message filter that runs
 * ahead of normal dispatch. Teardown runs from WM_DESTROY or from the destructor, whichever comes
 * first, and the second pass finds nothing left to do.
 */
#include "platform/ui_web_browser_win.hpp"

#include <exdisp.h>
#include <mshtmhst.h>
#include <ole2.h>

namespace qg::ui {

namespace {
constexpr wchar_t kBrowserHostClass[] = L"QgBrowserHost";
}  // namespace

// The container side of the in-place embedded browser: one object serves as
// client site, in-place site, in-place frame and document host.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDocHostUIHandler {
 public:
  explicit BrowserSite(HWND host) : host_(host) {}

  // Creates and in-place activates the browser. False leaves nothing behind.
  bool Embed() {
    // COM must already be initialised on this thread, otherwise creation fails here and the host
    // window stays empty.
    HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IOleObject),
                                  reinterpret_cast<void**>(&object_));
    if (FAILED(hr) || object_ == nullptr) return Fail();
    // The site has to be set before activation, since the control asks it for the host window and
    // frame while DoVerb runs. The control keeps a reference to the site, and Close breaks that
    // cycle.
    if (FAILED(object_->SetClientSite(this))) return Fail();
    OleSetContainedObject(object_, TRUE);
    RECT rect;
    GetClientRect(host_, &rect);
    // Activation calls back into this object, among others GetWindow and GetWindowContext, so
    // host_ must be valid by now. The rectangle is the host's whole client area.
    if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, host_, &rect))) return Fail();
    // browser_ is a second reference to the same control, used for navigation, while object_
    // serves embedding. Close releases both.
    if (FAILED(object_->QueryInterface(__uuidof(IWebBrowser2), reinterpret_cast<void**>(&browser_))) ||
        browser_ == nullptr) {
      return Fail();
    }
    browser_->put_Silent(VARIANT_TRUE);
    return true;
  }

  bool HasBrowser() const { return browser_ != nullptr; }

  void Navigate(const std::wstring& url) {
    if (browser_ == nullptr) return;
    // Silent before every navigation: no page may raise a script-error or
    // any other dialog.
    browser_->put_Silent(VARIANT_TRUE);
    // The BSTR stays ours: Navigate takes it as an input parameter, so it is freed right after the
    // call. The empty variants stand for the optional flags, target frame, post data and headers.
    BSTR address = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    VARIANT empty;
    VariantInit(&empty);
    browser_->Navigate(address, &empty, &empty, &empty, &empty);
    SysFreeString(address);
  }

  void Resize() {
    if (object_ == nullptr) return;
    IOleInPlaceObject* in_place = nullptr;
    // The in-place interface is fetched for each resize and released again, so no further pointer
    // has to be cleared in Close. Position and clip rectangle are both the full client area.
    if (SUCCEEDED(object_->QueryInterface(__uuidof(IOleInPlaceObject), reinterpret_cast<void**>(&in_place))) &&
        in_place != nullptr) {
      RECT rect;
      GetClientRect(host_, &rect);
      in_place->SetObjectRects(&rect, &rect);
      in_place->Release();
    }
  }

  // Gives the page its keys (Tab, arrows, accelerators) when it has the focus.
  bool TranslateKey(MSG& msg) {
    if (browser_ == nullptr || msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    // Focus is judged by the message's target: the page's own windows are descendants of host_, so
    // keys for other controls pass on untouched.
    if (msg.hwnd != host_ && !IsChild(host_, msg.hwnd)) return false;
    IOleInPlaceActiveObject* active = nullptr;
    bool consumed = false;
    if (SUCCEEDED(browser_->QueryInterface(__uuidof(IOleInPlaceActiveObject), reinterpret_cast<void**>(&active))) &&
        active != nullptr) {
      // S_OK means the page used the key and the message must not be dispatched again. With
      // another result the message loop goes on with it.
      consumed = active->TranslateAccelerator(&msg) == S_OK;
      active->Release();
    }
    return consumed;
  }

  // Deactivates and lets go of the browser; the site lives on until its
  // last reference goes.
  void Close() {
    // Loading is stopped first, then the object is closed while its site is still set, and then
    // SetClientSite(nullptr) makes it drop its reference to this site. Each pointer is nulled
    // after release, so a second call does nothing more. This also cleans up after an Embed that
    // got only part of the way.
    if (browser_ != nullptr) {
      browser_->Stop();
      browser_->Release();
      browser_ = nullptr;
    }
    if (object_ != nullptr) {
      object_->Close(OLECLOSE_NOSAVE);
      object_->SetClientSite(nullptr);
      object_->Release();
      object_ = nullptr;
    }
    host_ = nullptr;
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Each interface base has its own vtable pointer, so the cast must match the requested
    // interface. IOleWindow is a base of both the in-place site and the frame, hence the explicit
    // choice. IUnknown uses the IOleClientSite branch because COM requires one identical pointer
    // for it on every query.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IOleClientSite))) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(riid, __uuidof(IOleWindow)) || IsEqualIID(riid, __uuidof(IOleInPlaceSite))) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(riid, __uuidof(IOleInPlaceUIWindow)) || IsEqualIID(riid, __uuidof(IOleInPlaceFrame))) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualIID(riid, __uuidof(IDocHostUIHandler))) {
      *out = static_cast<IDocHostUIHandler*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    // The object deletes itself with its last reference, which may be the control's rather than
    // WebBrowser's. Nothing may touch members after this line.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* hwnd) override {
    *hwnd = host_;
    // After Close has cleared host_, a late request gets a null window and E_FAIL.
    return host_ != nullptr ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer handed out counts as a new reference, which the caller releases. A null
    // document window tells the control that the document and frame windows are the same.
    AddRef();
    *document = nullptr;
    GetClientRect(host_, position);
    GetClientRect(host_, clip);
    info->fMDIApp = FALSE;
    // The frame is the top-level window around the host, not the host itself. No accelerator table
    // is offered.
    info->hwndFrame = GetAncestor(host_, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override {
    // The rectangle the control asks for is ignored; it is put back to the host's client area.
    Resize();
    return S_OK;
  }

  // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, no tool space.
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDocHostUIHandler: no context menu, no 3D border, flat scroll bars.
  HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
    // The caller fills in cbSize; a structure too small for the fields written below is refused.
    if (info == nullptr || info->cbSize < sizeof(DOCHOSTUIINFO)) return E_INVALIDARG;
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_FLAT_SCROLLBAR | DOCHOSTUIFLAG_SCROLL_NO |
                    DOCHOSTUIFLAG_DISABLE_HELP_MENU;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                   IOleInPlaceUIWindow*) override {
    // S_OK says the host supplies its own interface, so the control adds no menus or toolbars.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
  // A null key with S_FALSE leaves the control on its default registry settings.
  HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
    if (key != nullptr) *key = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** target) override {
    if (target != nullptr) *target = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** dispatch) override {
    if (dispatch != nullptr) *dispatch = nullptr;
    return S_FALSE;
  }
  // S_FALSE with a null result means the address is used unchanged.
  HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
    if (out != nullptr) *out = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
    if (out != nullptr) *out = nullptr;
    return S_FALSE;
  }

 private:
  // Private, so the site cannot be deleted directly or put on the stack; Release is the way to end
  // it.
  ~BrowserSite() = default;
  bool Fail() {
    Close();
    return false;
  }

  // Starts at 1 for the creator, so WebBrowser gives up its share with Release and does not call
  // AddRef after new.
  LONG refs_ = 1;
  HWND host_;
  IOleObject* object_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
};

WebBrowser::WebBrowser() = default;

// The base destructor detaches before it destroys the window, so WM_DESTROY would no longer reach
// HandleMessage. The browser therefore has to be let go here.
WebBrowser::~WebBrowser() { Release(); }

bool WebBrowser::Create(Window& parent, const char* name, const Rect& rect) {
  // Registering first marks the class as our own, so CreateChild passes this object to the window
  // procedure instead of subclassing. The result is true even when embedding fails; HasBrowser
  // tells the difference.
  RegisterOwnClass(kBrowserHostClass);
  if (!CreateChild(parent, kBrowserHostClass, name, rect, WS_VISIBLE | WS_CLIPCHILDREN, 0, "")) return false;
  SetBackgroundColor(RGB(0, 0, 0));
  Embed();
  return true;
}

void WebBrowser::Embed() {
  site_ = new BrowserSite(hwnd());
  if (!site_->Embed()) {
    // No HTML engine: the area stays empty and the launcher goes on.
    site_->Release();
    site_ = nullptr;
    return;
  }
  // The filter captures this, so Release must unregister it before the object goes. It tests site_
  // again because a dispatch in progress works on a copy of the filter list.
  filter_cookie_ = AddMessageFilter([this](MSG& msg) { return site_ != nullptr && site_->TranslateKey(msg); });
}

void WebBrowser::Release() {
  if (filter_cookie_ != 0) {
    RemoveMessageFilter(filter_cookie_);
    filter_cookie_ = 0;
  }
  if (site_ != nullptr) {
    // site_ is cleared before Close, so messages that arrive while the control shuts down find no
    // site and skip it.
    BrowserSite* site = site_;
    site_ = nullptr;
    site->Close();
    site->Release();
  }
}

bool WebBrowser::HasBrowser() const { return site_ != nullptr && site_->HasBrowser(); }

void WebBrowser::Navigate(const std::string& url) {
  if (site_ != nullptr && !url.empty()) site_->Navigate(Wide(url));
}

LRESULT WebBrowser::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      // The first WM_SIZE can arrive during window creation, before Embed has set site_.
      if (site_ != nullptr) site_->Resize();
      break;
    case WM_DESTROY:
      Release();  // before the window goes, while the browser can still let go of it
      break;
    default:
      break;
  }
  return Window::HandleMessage(msg, wp, lp);
}

}  // namespace qg::ui
