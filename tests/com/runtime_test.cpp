// Creation by class through the registry, against the stand-in control library.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "control/quorvel_guids.h"
#include "platform/com/comptr.h"
#include "platform/com/oleauto.h"
#include "platform/registry/registry.h"
#include "tests/com/test_support.h"

using namespace platform::com;
namespace reg = platform::registry;

namespace {

// Registry path of the class key, built from FormatGuid's braced upper-case form.
const std::string kClsidKey = "CLSID\\" + FormatGuid(quorvel::CLSID_Quorvel);

// An ASSERT here only leaves this helper, so a failed registration is reported but the calling
// test keeps running.
void RegisterStandIn(const std::string& libraryPath) {
  ASSERT_EQ(RegisterServerClass({quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl,
                                 "Quorvel Control", libraryPath}),
            S_OK);
}

// Removing the registration both before and after each test keeps each test independent of what
// earlier ones registered; TearDown then unloads libraries no longer in use.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { UnregisterServerClass(quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl); }
  void TearDown() override {
    UnregisterServerClass(quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl);
    CoFreeUnusedLibraries();
  }

  // Asks an in-process server for IDispatch; put_void hands CoCreateInstance the slot to fill.
  HRESULT Create(ComPtr<IDispatch>* out) {
    return CoCreateInstance(quorvel::CLSID_Quorvel, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                            out->put_void());
  }
};

}  // namespace

// Each step replaces the registration under the same class id and expects its own code: class
// unregistered, library file missing, library without a server entry, and a server that does not
// offer the requested class.
TEST_F(Runtime, CreationFailsCleanlyWhenTheClassCannotBeServed) {
  ComPtr<IDispatch> d;
  EXPECT_EQ(Create(&d), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(d);

  RegisterStandIn(std::string(QUILLO_BIN_DIR) + "/no-such-library.so");
  EXPECT_EQ(Create(&d), CO_E_DLLNOTFOUND);

  RegisterStandIn(NOENTRY_PATH);
  EXPECT_EQ(Create(&d), CO_E_ERRORINDLL);

  // A server that answers for other classes only.
  RegisterStandIn(STANDIN_PATH);
  // Registered with an empty ProgID and removed again below, since the fixture only cleans up the
  // Quorvel class.
  ClassRegistration other{quorvel::CLSID_QuorvelPpg2, "", "page", STANDIN_PATH};
  ASSERT_EQ(RegisterServerClass(other), S_OK);
  EXPECT_EQ(CoCreateInstance(quorvel::CLSID_QuorvelPpg2, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IDispatch, d.put_void()),
            CLASS_E_CLASSNOTAVAILABLE);
  UnregisterServerClass(quorvel::CLSID_QuorvelPpg2, "");

  // The factory's own refusals reach the caller.
  auto failCreate = testsupport::StandInHook<void (*)(bool)>("StandInFailCreate");
  ASSERT_EQ(Create(&d), S_OK);
  d.reset();
  ASSERT_NE(failCreate, nullptr);
  failCreate(true);
  EXPECT_EQ(Create(&d), E_OUTOFMEMORY);
  EXPECT_FALSE(d);
  failCreate(false);
}

TEST_F(Runtime, CreatesByClassAndCallsByDispid) {
  RegisterStandIn(STANDIN_PATH);
  EXPECT_EQ(InprocServerOf(quorvel::CLSID_Quorvel), STANDIN_PATH);
  ComPtr<IDispatch> d;
  ASSERT_EQ(Create(&d), S_OK);
  ASSERT_TRUE(d);
  std::vector<std::string> log;
  testsupport::StandInHook<void (*)(std::vector<std::string>*)>("StandInAttachLog")(&log);

  Variant path(MakeVariantString("/jeux/Quillo morph/quillomo010.wav"));
  EXPECT_EQ(DispPutProperty(d.get(), quorvel::dispidFichierWAVE, *path.get()), S_OK);
  Variant got;
  ASSERT_EQ(DispGetProperty(d.get(), quorvel::dispidFichierWAVE, got.get()), S_OK);
  ASSERT_EQ(got->vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(got->bstrVal), "/jeux/Quillo morph/quillomo010.wav");
  EXPECT_EQ(DispPutProperty(d.get(), quorvel::dispidAction, MakeVariantI2(7)), S_OK);
  Variant arg(MakeVariantString("catalogue.chm")), result;
  EXPECT_EQ(DispCallMethod(d.get(), quorvel::dispidOuvreAideHTML, arg.get(), 1, result.get()), S_OK);
  EXPECT_EQ(result->vt, VT_BOOL);
  // An unknown dispid is refused with DISP_E_MEMBERNOTFOUND and still logged, as the last expected
  // entry shows.
  EXPECT_EQ(DispPutProperty(d.get(), 99, MakeVariantI2(1)), DISP_E_MEMBERNOTFOUND);
  DISPID id = 0;
  EXPECT_EQ(DispGetIdOfName(d.get(), "OuvreAideHTML", &id), S_OK);
  EXPECT_EQ(id, quorvel::dispidOuvreAideHTML);

  testsupport::StandInHook<void (*)(std::vector<std::string>*)>("StandInAttachLog")(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "put FichierWAVE /jeux/Quillo morph/quillomo010.wav", "get FichierWAVE",
                     "put Action 7", "call OuvreAideHTML catalogue.chm", "error member 99"}));

  // A second object comes from the library already loaded.
  ComPtr<IDispatch> second;
  // A second creation succeeds and yields a different object.
  ASSERT_EQ(Create(&second), S_OK);
  EXPECT_NE(second.get(), d.get());
}

TEST_F(Runtime, ARelativeLibraryNameIsTakenFromTheProgramFolder) {
  std::string path = STANDIN_PATH;
  RegisterStandIn(path.substr(path.find_last_of('/') + 1));
  ComPtr<IDispatch> d;
  EXPECT_EQ(Create(&d), S_OK);
}

// Before registration the ProgID is unknown. After it, the ProgID matches in any letter case and
// ProgIDFromCLSID returns the stored spelling. A ProgID whose CLSID value is not a GUID also
// fails.
TEST_F(Runtime, ProgIdNamesTheClass) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(quorvel::kProgIdQuorvelCtrl, &clsid), CO_E_CLASSSTRING);
  RegisterStandIn(STANDIN_PATH);
  ASSERT_EQ(CLSIDFromProgID("quorvel.quorvelctrl.1", &clsid), S_OK);  // any letter case
  EXPECT_EQ(clsid, quorvel::CLSID_Quorvel);
  std::string progId;
  ASSERT_EQ(ProgIDFromCLSID(quorvel::CLSID_Quorvel, &progId), S_OK);
  EXPECT_EQ(progId, "QUORVEL.QuorvelCtrl.1");
  ASSERT_EQ(reg::SetStringValue(reg::HKEY_CLASSES_ROOT, "Broken.Prog\\CLSID", "", "{not-a-guid}"),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(CLSIDFromProgID("Broken.Prog", &clsid), CO_E_CLASSSTRING);
  // Removed here because the fixture only unregisters the Quorvel class.
  reg::RegDeleteTreeA(reg::HKEY_CLASSES_ROOT, "Broken.Prog");
}

// While an object lives, CoFreeUnusedLibraries keeps the library loaded; after the last one is
// released it unloads, and a later creation loads it again.
TEST_F(Runtime, UnusedLibrariesUnloadOnlyWhenNoObjectIsLeft) {
  RegisterStandIn(STANDIN_PATH);
  ComPtr<IDispatch> d;
  ASSERT_EQ(Create(&d), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(testsupport::StandInLoaded());
  d.reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(testsupport::StandInLoaded());
  ASSERT_EQ(Create(&d), S_OK);  // loads again
}

TEST_F(Runtime, RegsvrRegistersAndUnregistersAServer) {
  std::string regsvr = std::string(QUILLO_BIN_DIR) + "/regsvr";
  // Runs the tool through the shell with its output discarded; the status becomes the exit code,
  // or -1 if the process did not exit normally.
  auto run = [&](const std::string& args) {
    int status = std::system((regsvr + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The path is wrapped in single quotes for the shell; registering must write the library path
  // and an Apartment threading model.
  EXPECT_EQ(run(std::string("'") + STANDIN_PATH + "'"), 0);
  EXPECT_EQ(InprocServerOf(quorvel::CLSID_Quorvel), STANDIN_PATH);
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32",
                                "ThreadingModel"),
            "Apartment");
  ComPtr<IDispatch> d;
  EXPECT_EQ(Create(&d), S_OK);
  d.reset();
  EXPECT_EQ(run(std::string("-u '") + STANDIN_PATH + "'"), 0);
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, kClsidKey));
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, quorvel::kProgIdQuorvelCtrl));
  EXPECT_EQ(Create(&d), REGDB_E_CLASSNOTREG);

  // Each of these must end with a non-zero exit code.
  EXPECT_NE(run(std::string("'") + NOENTRY_PATH + "'"), 0);     // no DllRegisterServer
  EXPECT_NE(run("/no/such/library.so"), 0);
  EXPECT_NE(run(""), 0);                                         // usage
}
