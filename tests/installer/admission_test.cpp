// Start-up: the Windows version table, the administrator check, ending the tools, refusals.
#include "installer/os_checks.h"
#include "installer/additional_functions.h"
#include "installer_test_support.h"

namespace nq::installer::testing {
namespace {

// Adds nothing: each test builds its own sim::SimPlatform or Machine from a sim::SimConfig.
class AdmissionTest : public SimulatedMachineTest {};

// One row: the version the simulator reports (nullopt for none), the class and name that
// GetOsClass and GetOsName should give, and whether IsRefusedOsName refuses that name.
struct VersionCase {
  std::optional<OsVersion> version;
  int osClass;
  const char* name;
  bool refused;
};

TEST_F(AdmissionTest, VersionTable) {
  // Only these exact major/minor pairs get a name. 5.2, 6.1, 10.0 and 4.20 fall to class 0,
  // "Unknown", which is admitted as XP is. The two 4.0 rows differ only in build and in the fourth
  // field, 1 here and 2 for the NT line.
  const VersionCase cases[] = {
      {std::nullopt, 0, "Unknown", false},
      {OsVersion{4, 0, 950, 1, ""}, 1, "Windows 95", true},
      {OsVersion{4, 10, 1998, 1, ""}, 2, "Windows 98", true},
      {OsVersion{4, 90, 3000, 1, ""}, 3, "Windows ME", true},
      {OsVersion{3, 51, 1057, 2, ""}, 4, "Windows NT 3", true},
      {OsVersion{4, 0, 1381, 2, ""}, 5, "Windows NT 4", true},
      {OsVersion{4, 0, 1381, 2, "Service Pack 6"}, 5, "Windows NT 4", true},
      {OsVersion{5, 0, 2195, 2, ""}, 6, "Windows 2000", true},
      {OsVersion{5, 1, 2600, 2, ""}, 7, "Windows XP", false},
      {OsVersion{5, 2, 3790, 2, ""}, 0, "Unknown", false},  // Server 2003, XP x64
      {OsVersion{6, 1, 7601, 2, ""}, 0, "Unknown", false},
      {OsVersion{10, 0, 19045, 2, ""}, 0, "Unknown", false},
      {OsVersion{4, 20, 0, 1, ""}, 0, "Unknown", false},
  };
  for (const VersionCase& c : cases) {
    sim::SimConfig config;
    config.version = c.version;
    sim::SimPlatform sim(config);
    // The loop shares one test, so the row's name tags each failure.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetOsClass(sim), c.osClass);
    EXPECT_EQ(GetOsName(sim), c.name);
    EXPECT_EQ(IsRefusedOsName(GetOsName(sim)), c.refused);
  }
}

TEST_F(AdmissionTest, AdministratorsGroupDecides) {
  struct Case {
    bool admin;
    bool threadToken;
    int extraGroups;
  };
  // 120 extra groups need far more than 1,024 bytes: the buffer follows the system's answer.
  for (const Case c : {Case{true, false, 0}, Case{true, true, 3}, Case{false, false, 5},
                       Case{true, false, 120}, Case{false, false, 120}}) {
    sim::SimConfig config;
    config.administrator = c.admin;
    config.threadToken = c.threadToken;
    config.extraTokenGroups = c.extraGroups;
    sim::SimPlatform sim(config);
    // The answer depends on group membership alone: a thread token and any number of extra groups
    // leave it unchanged.
    EXPECT_EQ(IsAdministrator(sim), c.admin) << c.extraGroups << " extra groups";
  }
}

TEST_F(AdmissionTest, ProcessNameMatching) {
  struct Case {
    const char* entry;
    bool matches;
  };
  const Case cases[] = {
      {"NQ_Fendra.exe", true},
      {"nq_fendra.EXE", true},  // letters a-z fold
      {"C:\\Tools\\NQ_Fendra.exe", true},
      {"D:NQ_Fendra.exe", true},
      {"XNQ_Fendra.exe", false},
      {"NQ_Fendra.exe.bak", false},
      {"NQ_Fendra", false},
      {"NQ_FENDRA.EXE\0junk", true},
  };
  // Only the part after the last backslash or drive colon is compared, and as a whole name, so a
  // prefix or a suffix fails.
  for (const Case& c : cases) EXPECT_EQ(ProcessNameMatches(c.entry, "NQ_Fendra.exe"), c.matches) << c.entry;
  // Only a to z fold: a name differing in the case of a non-ASCII letter is another name.
  EXPECT_TRUE(ProcessNameMatches("файл.exe", "файл.exe"));
  EXPECT_FALSE(ProcessNameMatches("Файл.exe", "файл.exe"));
  // Eighteen characters with a NUL after the thirteenth: the comparison itself stops at the NUL,
  // since the std::string keeps the tail that a char literal would drop.
  EXPECT_TRUE(ProcessNameMatches(std::string("NQ_FENDRA.EXE\0junk", 18), "NQ_Fendra.exe"));
}

TEST_F(AdmissionTest, TerminateEndsEveryMatchAndReportsTheLast) {
  sim::SimConfig config;
  // The third field says whether the process can be opened; pid 13 cannot.
  config.processes = {{10, "nq_fendra.exe", true},
                      {11, "explorer.exe", true},
                      {12, "C:\\NQ\\NQ_Fendra.exe", true},
                      {13, "Fendra_editor.exe", false}};
  sim::SimPlatform sim(config);
  // Pids 10 and 12 match after case folding and after the folder is stripped.
  EXPECT_NE(TerminateProcessesNamed(sim, "NQ_Fendra.exe"), 0);
  EXPECT_EQ(TerminateProcessesNamed(sim, "Fendra_editor.exe"), 0);  // cannot be opened: ignored
  EXPECT_EQ(TerminateProcessesNamed(sim, "Fendra_Converter.exe"), 0);
  // Only explorer.exe and the process that could not be opened are left, in pid order.
  ASSERT_EQ(sim.RunningProcesses().size(), 2u);
  EXPECT_EQ(sim.RunningProcesses()[0].exeFile, "explorer.exe");
}

TEST_F(AdmissionTest, NoProcessListMeansNothingEnded) {
  sim::SimConfig config;
  config.processListFails = true;
  config.processes = {{10, "NQ_Fendra.exe", true}};
  sim::SimPlatform sim(config);
  // A failed process list ends nothing and reports 0.
  EXPECT_EQ(TerminateProcessesNamed(sim, "NQ_Fendra.exe"), 0);
  EXPECT_EQ(sim.RunningProcesses().size(), 1u);
}

struct RefusalCase {
  std::optional<OsVersion> version;
  bool admin;
  const char* box;
};

TEST_F(AdmissionTest, RefusalsShowOneEnglishBoxAndNoWindowAfterEndingTheTools) {
  const RefusalCase cases[] = {
      {OsVersion{5, 0, 2195, 2, ""}, true, "error: This operating system is not supported"},
      {OsVersion{4, 0, 1381, 2, "Service Pack 6"}, true,
       "error: This operating system is not supported"},
      {OsVersion{10, 0, 0, 2, ""}, false,
       "error: You must be an administrator of this PC\r       to install NQ Moltravix !"},
  };
  for (const RefusalCase& c : cases) {
    sim::SimConfig config = DefaultConfig(FreshRoot());
    config.version = c.version;
    config.administrator = c.admin;
    config.processes = {{7, "C:\\Program Files\\Nequatra\\Moltravix 3\\fendra_converter.exe", true}};
    // The converter process sits in the default product folder, so admission ends it even on a
    // refused run.
    Machine m(config);
    m.Actions(OrdinaryRun());
    m.Run();
    EXPECT_TRUE(m.installer->outcome().refused);
    EXPECT_EQ(m.sim->MessageBoxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(m.sim->FormsShownCount(), 0);
    EXPECT_TRUE(m.sim->RunningProcesses().empty());
    // The tool was ended before the box appeared.
    const auto& t = m.sim->Transcript();
    const auto ended = std::find_if(t.begin(), t.end(), [](const std::string& l) {
      // rfind with position 0 acts as a prefix test.
      return l.rfind("process ended", 0) == 0;
    });
    const auto box = std::find_if(t.begin(), t.end(), [](const std::string& l) {
      return l.rfind("box Error", 0) == 0;
    });
    // If neither line is found both iterators equal end() and the check fails, so a run missing
    // either line is also caught.
    EXPECT_LT(ended, box);
  }
}

TEST_F(AdmissionTest, AdmittedRunSetsTitleAndOsNameAndEndsTools) {
  sim::SimConfig config = DefaultConfig(FreshRoot());
  config.version = OsVersion{5, 1, 2600, 2, ""};
  const std::string product = "C:\\Program Files\\Nequatra\\Moltravix 3\\NQ_Fendra.exe";
  config.processes = {{7, product, true}, {8, product, true}};
  Machine m(config);
  m.Actions({Click(ctl::LanguageCancel)});
  // Canceling on the language page still finds the tools ended, so they are ended before that
  // page.
  m.Run();
  EXPECT_FALSE(m.installer->outcome().refused);
  EXPECT_EQ(m.sim->Title(), "Setup");
  EXPECT_EQ(m.sim->ControlText(ctl::LanguageOsName), "Windows XP");
  // Both copies of the same program are ended.
  EXPECT_TRUE(m.sim->RunningProcesses().empty());
}

// Only the tools started from the product's folder - the default one or the one an earlier
// install registered - are ended; the same names elsewhere, or a process whose program file
// cannot be read, are someone else's.
TEST_F(AdmissionTest, ToolsAreEndedOnlyFromTheProductFolder) {
  sim::SimConfig config = DefaultConfig(FreshRoot());
  config.processes = {{7, "C:\\Program Files\\Nequatra\\Moltravix 3\\NQ_Fendra.exe", true},
                      {8, "D:\\Apps\\Moltravix 3\\Fendra_editor.exe", true},
                      {9, "C:\\Setup\\NQ_Fendra.exe", true},
                      {10, "C:\\Program Files\\Nequatra\\Moltravix 3 Old\\NQ_Fendra.exe", true},
                      {11, "Fendra_Converter.exe", true}};
  const std::string key =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3";
  Machine m(config);
  m.sim->RegistryData().CreateKey(key);
  // The registered location ends in a backslash, like a folder prefix.
  m.sim->RegistryData().SetString(key, "InstallLocation", "D:\\Apps\\Moltravix 3\\");
  m.Actions({Click(ctl::LanguageCancel)});
  m.Run();
  std::vector<std::uint32_t> left;
  for (const sim::SimProcess& p : m.sim->RunningProcesses()) left.push_back(p.pid);
  // Pid 9 is in another folder, pid 10's folder only begins with the default folder's text, and
  // pid 11 gives no folder at all.
  EXPECT_EQ(left, (std::vector<std::uint32_t>{9, 10, 11}));
}

}  // namespace
}  // namespace nq::installer::testing
