/*
 * Checks the output-format list and its table of profile records: the list rows in order with
 * their separators and headers, one record per profile row in the same order, and the fields of
 * each record. ProfileRows picks the profile rows out of OutputFormatRows, and FindProfile and
 * ProfileOrEmpty are tested as the lookups from row text to record. The long-standing records,
 * counted by kClassicProfileCount, come first in MagicTable and are checked field by field. The
 * newer records after them are checked together with their ProfileTraits, and the format code
 * alone decides which video fields must be empty.
 */
#include "profiles/output_formats.h"
#include "profiles/profile_traits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace profiles {
namespace {

// Keeps the list's row order, so position N here pairs with MagicTable()[N] in the tests below;
// header and separator rows are dropped by IsProfileRow.
std::vector<std::string> ProfileRows() {
  std::vector<std::string> rows;
  for (std::string_view row : OutputFormatRows()) {
    if (IsProfileRow(row)) rows.emplace_back(row);
  }
  return rows;
}

TEST(OutputFormats, ListHoldsTheRowsInOrderWithRowThreeSelected) {
  ChoiceList list;
  // A stale entry goes in first: the exact count checked below shows that filling replaces the
  // list's entries instead of appending to them.
  list.Add("left over");
  FillOutputFormatList(list);

  ASSERT_EQ(list.Count(), kOutputFormatRowCount);
  // After filling, row 3 is selected, which is the 3G2 profile, not the first profile row at 2.
  EXPECT_EQ(list.Selected, 3);
  EXPECT_EQ(list.SelectedText(), "3G2 - Mobile Video Format (*.3g2)");
  EXPECT_EQ(list.Entries[0], "            ----- General Video Formats -----");
  EXPECT_EQ(list.Entries[2], "3GP - Mobile Video Format (*.3gp)");
  EXPECT_EQ(list.Entries[43], "            ----- Apple iPod & iPhones -----   ");
  EXPECT_EQ(list.Entries[51], "            -----     Miscellaneous     -----");
  EXPECT_EQ(list.Entries[56], "BlackBerry AMR Audio (*.amr)");
  EXPECT_EQ(list.Entries[64], "Zune WMV Windows Media Video (*.wmv)");
  // Separator rows hold five spaces; headers hold dashes around a group name, and some have
  // trailing spaces that are part of the text.
  for (int separator : {1, 22, 24, 30, 32, 42, 44, 50, 52}) {
    EXPECT_EQ(list.Entries[static_cast<std::size_t>(separator)], "     ") << "row " << separator;
  }
  // The count is already asserted equal, so this compares every entry with OutputFormatRows in
  // order.
  EXPECT_TRUE(std::equal(list.Entries.begin(), list.Entries.end(), OutputFormatRows().begin()));
}

TEST(OutputFormats, EveryProfileRowHasExactlyOneRecordInListOrder) {
  const std::vector<std::string> rows = ProfileRows();
  // Both the profile rows and the table must have kProfileCount members before they are walked in
  // step.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kProfileCount));
  ASSERT_EQ(MagicTable().size(), static_cast<std::size_t>(kProfileCount));

  for (std::size_t at = 0; at < rows.size(); ++at) {
    const Quality& record = MagicTable()[at];
    EXPECT_EQ(record.DisplayName, rows[at]);
    EXPECT_EQ(record.Sequence, static_cast<std::int32_t>(at));
    // FindProfile must return the table's own record, compared by address, not merely an equal
    // one.
    EXPECT_EQ(FindProfile(rows[at]), &record) << rows[at];
  }
  // The reverse also holds: no header or separator text finds a record.
  for (std::string_view row : OutputFormatRows()) {
    if (!IsProfileRow(row)) {
      EXPECT_EQ(FindProfile(row), nullptr) << '"' << row << '"';
    }
  }
}

TEST(OutputFormats, RecordsAreWellFormed) {
  // A rate is one or more digits and dots, such as "12.2" or "4.75"; an empty string fails.
  const auto is_rate = [](const std::string& rate) {
    return !rate.empty() && std::all_of(rate.begin(), rate.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0 || c == '.'; });
  };
  std::map<std::string, int> profiles_per_code;
  // Only the long-standing records are checked here, since they carry per-level rates; the newer
  // ones are checked in the next test.
  for (const Quality& record : MagicTable().first(kClassicProfileCount)) {
    SCOPED_TRACE(record.DisplayName);
    ++profiles_per_code[record.FormatCode];
    // The code is the extension the row text announces.
    std::string extension = "(*." + record.FormatCode + ")";
    // The code is lowercased because it is upper case in the record while the row text ends in
    // lower case, e.g. "3GP" becomes "(*.3gp)".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(record.DisplayName.ends_with(extension)) << record.FormatCode;

    for (const std::string* rate : {&record.AudioRate1, &record.AudioRate2, &record.AudioRate3,
                                    &record.AudioRate4, &record.AudioRate5}) {
      EXPECT_TRUE(is_rate(*rate)) << '"' << *rate << '"';
    }
    EXPECT_FALSE(record.AudioCodecChoices.empty());
    EXPECT_FALSE(record.AudioBitRateChoice.empty());
    EXPECT_FALSE(record.SampleRateChoices.empty());

    // Audio-only is judged from the code alone, and every video field must be empty exactly when
    // it is true and filled otherwise.
    const bool audio_only = IsAudioOnlyFormat(record.FormatCode);
    for (const std::string* field :
         {&record.VideoRate1, &record.VideoRate2, &record.VideoRate3, &record.VideoRate4, &record.VideoRate5,
          &record.VideoCodecChoices, &record.VideoBitRateChoice, &record.FrameSizeChoices}) {
      EXPECT_EQ(field->empty(), audio_only) << '"' << *field << '"';
    }
    if (!audio_only) {
      for (const std::string* rate : {&record.VideoRate1, &record.VideoRate2, &record.VideoRate3,
                                      &record.VideoRate4, &record.VideoRate5}) {
        // Video rates are whole numbers made only of digits; the check above already makes them
        // non-empty here.
        EXPECT_TRUE(std::all_of(rate->begin(), rate->end(), [](unsigned char c) {
          return std::isdigit(c) != 0;
        })) << *rate;
      }
    }
    // Frame rates are kept out of the loop above because a video record may also leave them empty,
    // as the MKV record does.
    if (audio_only) {
      EXPECT_TRUE(record.FrameRateChoices.empty());
    }
  }
  // The per-code counts catch a record that is added, dropped or given the wrong code.
  EXPECT_EQ(profiles_per_code["MPG"], 6);
  EXPECT_EQ(profiles_per_code["MP4"], 12);
  EXPECT_EQ(profiles_per_code["AVI"], 7);
  EXPECT_EQ(profiles_per_code["WMV"], 5);
}

// Today's rows: after the long-standing ones, in three groups, each with its code, its sound, and its
// encoder's settings as data of the profile.
TEST(OutputFormats, TodaysRowsFollowTheLongStandingOnes) {
  // Rows 65 to 89 hold the newer groups, and each header sits between two separators, e.g. 66
  // between 65 and 67.
  const auto rows = OutputFormatRows();
  EXPECT_EQ(rows[66], "            ----- Modern Video -----");
  EXPECT_EQ(rows[76], "            ----- Modern Audio -----");
  EXPECT_EQ(rows[82], "            ----- Phones, TVs & the Web -----");
  for (int separator : {65, 67, 75, 77, 81, 83})
    EXPECT_EQ(rows[static_cast<std::size_t>(separator)], "     ");
  EXPECT_EQ(rows[68], "MP4 - H.264 Video (*.mp4)");
  EXPECT_EQ(rows[89], "E-mail - 25 MB (*.mp4)");
  // These are the records past kClassicProfileCount, each checked with the ProfileTraits looked up
  // by its row text.
  for (const Quality& record : MagicTable().subspan(kClassicProfileCount)) {
    SCOPED_TRACE(record.DisplayName);
    std::string extension = "(*." + record.FormatCode + ")";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(record.DisplayName.ends_with(extension)) << record.FormatCode;
    const ProfileTraits& traits = TraitsOf(record.DisplayName);
    const bool audio_only = IsAudioOnlyFormat(record.FormatCode);
    // Constant quality: no rates per level, "Auto" first in the bit-rate list.
    for (const std::string* rate :
         {&record.VideoRate1, &record.VideoRate2, &record.VideoRate3, &record.VideoRate4, &record.VideoRate5})
      EXPECT_TRUE(rate->empty());
    // There are three kinds. Audio-only records have no video codec and no encoder settings, and
    // animated pictures take only the automatic bit rate and carry no sound codec. Every other
    // record has encoder settings, sizes by height and a target size, with IndexFirst set for MP4
    // alone.
    if (audio_only) {
      EXPECT_TRUE(record.VideoCodecChoices.empty());
      EXPECT_EQ(traits.Encoding, nullptr);
    } else if (traits.AnimatedPicture) {
      EXPECT_EQ(record.VideoBitRateChoice, "AutoONLY");
      EXPECT_TRUE(record.AudioCodecChoices.empty());
    } else {
      ASSERT_NE(traits.Encoding, nullptr);
      EXPECT_TRUE(record.VideoBitRateChoice.starts_with("Autodefault-"));
      EXPECT_TRUE(traits.SizesByHeight);
      EXPECT_TRUE(traits.OffersTargetSize);
      EXPECT_EQ(traits.IndexFirst, record.FormatCode == "MP4");
    }
    // Every record except an animated picture keeps the source's sound, and its audio bit rate is
    // "LosslessONLY" exactly when the traits say lossless.
    if (!traits.AnimatedPicture) {
      EXPECT_TRUE(traits.OriginalSound);
      EXPECT_EQ(record.AudioBitRateChoice == "LosslessONLY", traits.Lossless);
    }
  }
}

// Whole records where a slip would change what the lists offer: disc profiles, repeated rates, and the
// irregular values that decide which entry is selected first.
TEST(OutputFormats, RecordsKeepTheirValuesAsWritten) {
  // Every text field in declaration order.
  const std::vector<std::vector<std::string>> cases = {
      {"3GP - Mobile Video Format (*.3gp)", "3GP", "512", "256", "120", "80", "40", "12.2", "10.2", "7.4",
       "5.9", "4.75", "h263default-mpeg4", "120 KBpsdefault",
       "1408x1152-704x576-352x288-176x144default-128x96", "Autodefault-11-15", "libopencore_amrnb",
       "7.4 Kbpsdefault", "8000 HzONLY"},
      {"DVD - VOB (*.vob)", "VOB", "8000", "6000", "5000", "4000", "3000", "448", "160", "96", "56", "32",
       "mpeg2video", "6000 KbpsONLY", "720x576-720x480default", "29.97 fps (NTSC)default-25 fps (PAL)", "ac3",
       "448default", "48000default"},
      {"Video CD (*.mpg)", "MPG", "1150", "1000", "1000", "768", "768", "320", "160", "96", "56", "32",
       "mpeg1video", "1150default", "352x288-352x240default", "29.97 fps (NTSC)default-25 fps (PAL)", "mp2",
       "320default", "44100default"},
      {"MKV - Matroska Video (*.mkv)", "MKV", "2500", "1500", "1200", "512", "256", "320", "192", "128", "64",
       "48", "h264", "1200default", "Original Sizedefault", "", "pcm_s16l-mp3-ac3default", "128default",
       "44100default"},
      {"HD AVI Video (*.avi)", "AVI", "20000", "15000", "12000", "8000", "6000", "512", "256", "128", "96",
       "64", "mpeg4default-h264-DivX", "12000default", "1920x1080-1440x720-1280x720default-960x540",
       "60 fps-50 fps-30 fps-29.97 fpsdefault-25 fps-24 fps-20 fps-12 fps-11 fps", "pcm_s16ledefault-mp3-ac3",
       "128default", "44100default"},
      {"WAV - Waveform Audio (*.wav)", "WAV", "", "", "", "", "", "320", "256", "192", "128", "64", "", "",
       "", "", "pcm_s16le", "192default", "41000default"},
      {"BlackBerry AMR Audio (*.amr)", "AMR", "", "", "", "", "", "12.2", "10.2", "7.4", "5.9", "4.75", "",
       "", "", "", "libopencore_amrnb", "7.4 Hzdefault", "8000 HzONLY"},
      {"General Pocket PC Video (*.wmv)", "WMV", "1500", "1200", "768", "256", "512", "256", "192", "128",
       "80", "48", "wmv3x", "768default", "720x576-640x480-320x240default", "29.97 fpsONLY", "wma7x",
       "128default", "44100default"},
      {"Zune WMV Windows Media Video (*.wmv)", "WMV", "2000", "1500", "1200", "768", "256", "256", "192",
       "128", "80", "48", "wmv3x", "1500default", "640x480-320x240default", "29.97 fpsONLY", "wma7x",
       "128default", "44100default"},
  };

  // Each case lists a record's nineteen text fields, and the record is looked up by the row text
  // in expected[0].
  for (const std::vector<std::string>& expected : cases) {
    const Quality* record = FindProfile(expected[0]);
    ASSERT_NE(record, nullptr) << expected[0];
    // The fields are gathered in the same order as the cases, so one vector comparison prints
    // every differing field at once.
    const std::vector<std::string> actual = {
        record->DisplayName,       record->FormatCode,         record->VideoRate1,
        record->VideoRate2,        record->VideoRate3,         record->VideoRate4,
        record->VideoRate5,        record->AudioRate1,         record->AudioRate2,
        record->AudioRate3,        record->AudioRate4,         record->AudioRate5,
        record->VideoCodecChoices, record->VideoBitRateChoice, record->FrameSizeChoices,
        record->FrameRateChoices,  record->AudioCodecChoices,  record->AudioBitRateChoice,
        record->SampleRateChoices};
    EXPECT_EQ(actual, expected);
  }
  // These four carry an upper-case "MP3" as their audio codec text, and the list test shows FLV
  // offering it unchanged.
  for (std::string_view divx_family : {"AVI - DivX Video (*.avi)", "AVI - XVID Video (*.avi)",
                                       "FLV - Flash Flv Video (*.flv)", "SWF - Flash Swf Video (*.swf)"}) {
    EXPECT_EQ(ProfileOrEmpty(divx_family).AudioCodecChoices, "MP3") << divx_family;
  }
}

TEST(OutputFormats, FindProfileMatchesWholeTextExactly) {
  // These are near misses of real rows: headers and separators, plus a profile row with an added
  // leading or trailing space, in lower case, or without its extension part.
  const std::vector<std::string_view> misses = {
      "",
      "            ----- General Video Formats -----",
      "     ",
      "            ----- Apple iPod & iPhones -----   ",
      "MP4 - MPEG4 Video (*.mp4) ",
      " MP4 - MPEG4 Video (*.mp4)",
      "mp4 - mpeg4 video (*.mp4)",
      "MP4 - MPEG4 Video",
  };
  for (std::string_view text : misses) {
    EXPECT_EQ(FindProfile(text), nullptr) << '"' << text << '"';
    // A miss still yields a record, one whose checked fields are all empty, rather than a null
    // pointer.
    const Quality& empty = ProfileOrEmpty(text);
    EXPECT_TRUE(empty.DisplayName.empty() && empty.FormatCode.empty() && empty.VideoRate1.empty() &&
                empty.AudioRate1.empty() && empty.VideoCodecChoices.empty() &&
                empty.SampleRateChoices.empty());
  }
  // A hit returns the table's own record for that row.
  EXPECT_EQ(ProfileOrEmpty("MP4 - MPEG4 Video (*.mp4)").VideoCodecChoices, "mpeg4default-h264");
}

TEST(OutputFormats, RowKindIsToldByText) {
  // Only the text decides: a single dash inside a name is still a profile row, while a blank
  // separator, a run of dashes and text with a double space are not.
  EXPECT_TRUE(IsProfileRow("Video CD (*.mpg)"));
  EXPECT_TRUE(IsProfileRow("MPEG-2 Movie (*.mpg)"));  // one dash is not a header
  EXPECT_FALSE(IsProfileRow("     "));
  EXPECT_FALSE(IsProfileRow("---"));
  EXPECT_FALSE(IsProfileRow("a  b"));
}

TEST(OutputFormats, AudioOnlyCodesIgnoreCase) {
  // Matching ignores case and nothing else: "wav" and "Ogg" count, "WAVE" and " WAV" do not, and
  // the empty code is not audio-only.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"3GP", false},  {"MP4", false}, {"AVI", false}, {"MPG", false},  {"VOB", false},
      {"AMR", true},   {"RA", true},   {"WAV", true},  {"wav", true},   {"Ogg", true},
      {"au", true},    {"AAC", true},  {"M4A", true},  {"", false},     {"WAVE", false},
      {" WAV", false}, {"OPUS", true}, {"flac", true}, {"WEBM", false}, {"GIF", false},
  };
  for (const auto& [code, audio_only] : cases)
    EXPECT_EQ(IsAudioOnlyFormat(code), audio_only) << '"' << code << '"';

  // The table's audio-only records, in table order, must be exactly the rows listed below: nine
  // long-standing ones at 33 to 41, the AMR row at 56 and three newer ones at 78 to 80.
  std::vector<std::string> audio_only_rows;
  for (const Quality& record : MagicTable()) {
    if (IsAudioOnlyFormat(record.FormatCode)) audio_only_rows.push_back(record.DisplayName);
  }
  std::vector<std::string> expected;
  for (int row : {33, 34, 35, 36, 37, 38, 39, 40, 41, 56, 78, 79, 80}) {
    expected.emplace_back(OutputFormatRows()[static_cast<std::size_t>(row)]);
  }
  EXPECT_EQ(audio_only_rows, expected);
}

}  // namespace
}  // namespace profiles
