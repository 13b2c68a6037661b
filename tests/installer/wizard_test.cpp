// The wizard: animation timing, navigation, licence reloading, the browse rule, every ending.
#include "installer/additional_functions.h"
#include "installer/folder_form.h"
#include "installer_test_support.h"

namespace nq::installer::testing {
namespace {

class WizardTest : public SimulatedMachineTest {};

// On the simulated clock, with no input, the welcome page comes 5400 ms after the logo form. The
// Cancel and yes that follow only end the run.
TEST_F(WizardTest, WelcomeAppearsFiveAndAHalfSecondsAfterTheWizardWithoutInput) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageOk), Click(ctl::WelcomeCancel), Answer("yes")});
  m.Run();
  EXPECT_EQ(m.sim->WelcomeShownAt() - m.sim->LogoShownAt(), 5400u);
  EXPECT_EQ(m.sim->FormCaption(FormId::LogoForm), "NQ Moltravix Setup");
}

// Closing the logo form 1500 ms in and answering no does not shift the schedule: the welcome page
// still comes at 5400 ms. The second close, answered yes, gives the second message box and ends
// the run with the logo form hidden.
TEST_F(WizardTest, QuitDuringTheAnimationAsksAndNoLetsItGoOn) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageOk), Wait(1500), Close(FormId::LogoForm), Answer("no"),
             Click(ctl::WelcomeNext), Close(FormId::LogoForm), Answer("yes")});
  m.Run();
  EXPECT_EQ(m.sim->WelcomeShownAt() - m.sim->LogoShownAt(), 5400u);
  EXPECT_EQ(m.sim->MessageBoxes().size(), 2u);
  EXPECT_FALSE(m.sim->FormVisible(FormId::LogoForm));
  EXPECT_TRUE(m.sim->EndRequested());
}

// A confirmed quit during the animation leaves WelcomeShownAt at 0, because the welcome page never
// appears.
TEST_F(WizardTest, QuitDuringTheAnimationConfirmedEndsBeforeTheWelcomePage) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageOk), Close(FormId::LogoForm), Answer("yes")});
  m.Run();
  EXPECT_EQ(m.sim->WelcomeShownAt(), 0u);
  EXPECT_TRUE(m.sim->EndRequested());
  EXPECT_EQ(m.sim->Now() - m.sim->LogoShownAt(), 200u);  // hidden, paused 200 ms, ended
}

TEST_F(WizardTest, CancelOnTheLanguageWindowEndsWithoutAQuestion) {
  // Both the Cancel button and the close box of the language window end the run at once, with no
  // confirmation, and leave the logo form hidden.
  for (bool closeBox : {false, true}) {
    Machine m(DefaultConfig(FreshRoot()));
    m.Actions({closeBox ? Close(FormId::LanguageForm) : Click(ctl::LanguageCancel)});
    m.Run();
    EXPECT_TRUE(m.sim->MessageBoxes().empty());
    EXPECT_TRUE(m.sim->EndRequested());
    EXPECT_FALSE(m.sim->FormVisible(FormId::LogoForm));
  }
}

// reach lists the clicks after the language OK that lead to the page. pauses tells whether ending
// from that page hides it and waits 200 ms.
struct CancelCase {
  const char* name;
  std::vector<sim::UserAction> reach;  // after OK
  ControlId cancel;
  FormId page;
  bool pauses;
};

TEST_F(WizardTest, CancelOnAPageAsksNoGoesOnYesEnds) {
  const CancelCase cases[] = {
      {"welcome", {}, ctl::WelcomeCancel, FormId::InstallationWelcomeForm, true},
      {"licence", {Click(ctl::WelcomeNext)}, ctl::LicenseCancel, FormId::LicenseForm, true},
      {"folder", {Click(ctl::WelcomeNext), Click(ctl::LicenseAccept)}, ctl::FolderCancel,
       FormId::FolderForm, false},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(DefaultConfig(FreshRoot()));
    std::vector<sim::UserAction> a{Click(ctl::LanguageOk)};
    a.insert(a.end(), c.reach.begin(), c.reach.end());
    // The sequence is Cancel answered no, ten seconds of waiting, then Cancel answered yes. The
    // end time adds up: welcome ends at 5400 + 10000 + 200 = 15600 ms after the logo form, and the
    // folder page at 15400.
    a.insert(a.end(), {Click(c.cancel), Answer("no"), Wait(10000), Click(c.cancel), Answer("yes")});
    m.Actions(a);
    m.Run();
    ASSERT_EQ(m.sim->MessageBoxes().size(), 2u);
    EXPECT_EQ(m.sim->MessageBoxes()[0],
              "confirm: Are you sure you want to quit NQ Moltravix Setup ?");
    EXPECT_TRUE(m.sim->EndRequested());
    // Welcome and licence hide the page and pause 200 ms; the folder page ends at once.
    EXPECT_EQ(m.sim->FormVisible(c.page), !c.pauses);
    EXPECT_EQ(m.sim->Now() - m.sim->LogoShownAt(), 5400u + 10000u + (c.pauses ? 200u : 0u));
  }
}

// Language 0 loads license_ru.rtf. The licence page is entered twice through Next, and each entry
// reloads it. Going back from the folder page and accepting again adds no load, so the count is 2.
TEST_F(WizardTest, NextBackNextReloadsTheLicenceOfTheChosenLanguage) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({ChooseLanguage(0), Click(ctl::LanguageOk), Click(ctl::WelcomeNext),
             Click(ctl::LicenseBack), Click(ctl::WelcomeNext), Click(ctl::LicenseAccept),
             Click(ctl::FolderBack), Click(ctl::LicenseAccept), Close(FormId::LogoForm),
             Answer("yes")});
  m.Run();
  EXPECT_EQ(m.sim->RichTextLoads(), 2);
  EXPECT_EQ(m.sim->RichText(), ReadText(SourceDir() + "/resources/license_ru.rtf"));
  // The RTF is handed over as loaded, keeping its Cyrillic code page marker.
  EXPECT_NE(m.sim->RichText().find("\\ansicpg1251"), std::string::npos);
  EXPECT_TRUE(m.sim->ControlVisible(ctl::FolderContainer));
  EXPECT_FALSE(m.sim->ControlVisible(ctl::LicenseContainer));
  EXPECT_FALSE(m.sim->ControlVisible(ctl::WelcomeContainer));
}

TEST_F(WizardTest, MissingLicenceResourceLeavesTheViewCleared) {
  sim::SimConfig config = DefaultConfig(FreshRoot());
  // Without the English licence resource, the licence page loads nothing and the view stays empty.
  config.rcData.erase("EN_LIS");
  Machine m(config);
  m.Actions({Click(ctl::LanguageOk), Click(ctl::WelcomeNext), Close(FormId::LogoForm),
             Answer("yes")});
  m.Run();
  EXPECT_EQ(m.sim->RichTextLoads(), 0);
  EXPECT_TRUE(m.sim->RichText().empty());
}

TEST_F(WizardTest, DescriptionIsWrittenNextToTheProgramAndOpened) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageOk), Click(ctl::WelcomeDescription), Click(ctl::WelcomeCancel),
             Answer("yes")});
  m.Run();
  // The description is written byte for byte into C:\Setup and then opened through the shell
  // exactly once.
  EXPECT_EQ(m.Text("C:\\Setup\\Description.txt"),
            ReadText(SourceDir() + "/resources/Description.txt"));
  EXPECT_EQ(m.sim->ShellOpens(), std::vector<std::string>{"C:\\Setup\\Description.txt"});
}

struct BrowseCase {
  const char* chosen;
  const char* destination;
  const char* extraction;
};

TEST_F(WizardTest, BrowseRule) {
  const BrowseCase cases[] = {
      {"D:\\", "D:\\Moltravix 3\\", "D:\\"},
      {"D:\\Apps", "D:\\Apps\\Moltravix 3\\", "D:\\Apps\\"},
      {"D:\\X", "D:\\X\\Moltravix 3\\", "D:\\X\\"},  // four characters: a folder too
      {"D:\\XY", "D:\\XY\\Moltravix 3\\", "D:\\XY\\"},
      {"  E:\\Program Files  ", "E:\\Program Files\\Moltravix 3\\", "E:\\Program Files\\"},
  };
  for (const BrowseCase& c : cases) {
    const ChosenFolders f = FoldersForChoice(TrimSpaces(c.chosen));
    EXPECT_EQ(f.destination, c.destination) << c.chosen;
    EXPECT_EQ(f.extraction, c.extraction) << c.chosen;
  }
}

TEST_F(WizardTest, BrowseUpdatesFieldAndStateCancelKeepsThemAndTheLastChoiceIsPreselected) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageOk), Click(ctl::WelcomeNext), Click(ctl::LicenseAccept),
             Click(ctl::FolderBrowse), Browse("D:\\Apps"), Click(ctl::FolderBrowse),
             Browse("", true), Click(ctl::FolderCancel), Answer("yes")});
  m.Run();
  EXPECT_EQ(m.installer->state().DestinationFolder, "D:\\Apps\\Moltravix 3\\");
  EXPECT_EQ(m.installer->state().ExtractionFolder, "D:\\Apps\\");
  EXPECT_EQ(m.sim->ControlText(ctl::FolderEdit), "D:\\Apps\\Moltravix 3\\");
  EXPECT_EQ(m.sim->ControlText(ctl::FolderExtractionLabel), "D:\\Apps\\");
  EXPECT_EQ(m.sim->LastBrowseInitial(), "D:\\Apps");
}

TEST_F(WizardTest, FolderDefaultsFollowProgramFiles) {
  sim::SimConfig config = DefaultConfig(FreshRoot());
  Machine m(config);
  m.Actions({Click(ctl::LanguageCancel)});
  m.Run();
  // Both defaults are set even though the run ends on the language window.
  EXPECT_EQ(m.installer->state().DestinationFolder, kProductDir);
  EXPECT_EQ(m.installer->state().ExtractionFolder, "C:\\Program Files\\Nequatra\\");
}

// This event sink counts timer ticks and ignores every other event.
struct TickCounter : UiEvents {
  void Click(const ControlId&) override {}
  void Change(const ControlId&) override {}
  void FormShown(FormId) override {}
  void CloseCommand(FormId) override {}
  void TimerTick(const ControlId&) override { ++ticks; }
  void TransitionFinished(const ControlId&) override {}
  int ticks = 0;
};

TEST_F(WizardTest, PauseReturnsWhenItsTimeHasRunOutDispatchingMeanwhile) {
  sim::SimPlatform sim(sim::SimConfig{});
  TickCounter counter;
  sim.SetEventSink(counter);
  sim.SetTimer(ctl::LogoTimer1, 60, true);  // ticks at 60, 120, 180 while paused
  const std::uint64_t start = sim.Now();
  // The pause moves the clock by exactly its length while delivering the timer's events. A zero or
  // negative length returns at once and moves nothing.
  PauseWithMessages(sim, 200);
  EXPECT_EQ(sim.Now() - start, 200u);
  EXPECT_EQ(counter.ticks, 3);
  PauseWithMessages(sim, 0);
  PauseWithMessages(sim, -5);
  EXPECT_EQ(sim.Now() - start, 200u);
}

}  // namespace
}  // namespace nq::installer::testing

namespace nq::installer::testing {
namespace {

// The second OK finds no language window to click, so the simulation stalls. The logo form,
// counted by transcript lines that start with its window-shown entry, appears once.
TEST_F(WizardTest, TheLanguageWindowTakesNoInputBehindTheWizard) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageOk), Click(ctl::LanguageOk)});
  m.Run();
  EXPECT_TRUE(m.sim->Stalled());  // the second OK can never be clicked
  const auto& t = m.sim->Transcript();
  EXPECT_EQ(std::count_if(t.begin(), t.end(),
                          [](const std::string& l) { return l.rfind("window shown: LogoForm", 0) == 0; }),
            1);
}

}  // namespace
}  // namespace nq::installer::testing
