/*
 * Checks how raw mail bytes become the fields of a `Courriel`, and how `PurificateurHTML` rewrites
 * the HTML of a mail before display. Small helpers are tested first (sender, encoded words,
 * dates), then whole messages go through `Courriel::decoder` and the resulting fields are compared
 * with exact texts. Table tests pair an input with its expected output, and the first field of
 * each row names the case in the test report. The purifier is checked with fixed examples, then
 * against regular expressions on random texts drawn from fixed seeds, and lastly on very long
 * hostile texts. The tests share constants but no changing state, so they can run in any order.
 */
#include "mail/engine/Courriel.h"

#include "mail/engine/PurificateurHTML.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Test messages are written with "\n"; mail on the wire ends its lines with CR LF.
QByteArray message(const char* texte) {
    // The text is read as a C string, so it stops at the first zero byte. Every "\n" gains a CR,
    // even one that already has it: "\r\n" would become "\r\r\n". Tests that need exact line
    // endings must therefore build their bytes without this helper.
    return QByteArray(texte).replace("\n", "\r\n");
}

// One row for the tests that turn a text into another text. The pointers refer to string literals,
// so copying a row into the test framework is cheap and leaves nothing to free.
struct CasTexte {
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits or underscores, as GoogleTest requires.
    const char* nom;
    // Both texts are UTF-8 bytes and go through `QString::fromUtf8` before use, so accented
    // letters can be written directly in the tables.
    const char* entree;
    const char* attendu;
};

// GoogleTest calls this once per row to name the test. Without it the cases would be numbered, and
// inserting a row would shift the names of those after it.
std::string nomDuCas(const testing::TestParamInfo<CasTexte>& info) {
    return info.param.nom;
}

// The fixture holds no state. It ties the row type to the suite name, which `TEST_P` and
// `INSTANTIATE_TEST_SUITE_P` must both use.
class AdresseNette : public testing::TestWithParam<CasTexte> {};

TEST_P(AdresseNette, NettoieLExpediteur) {
    EXPECT_EQ(Courriel::adresseNette(QString::fromUtf8(GetParam().entree)),
              QString::fromUtf8(GetParam().attendu));
}

INSTANTIATE_TEST_SUITE_P(
    Cas, AdresseNette,
    testing::Values(
        CasTexte{"nomEtChevrons", "Alice Martin <alice@example.org>",
                 "alice@example.org (Alice Martin)"},
        CasTexte{"adresseNue", "  bob@example.org ", "bob@example.org"},
        CasTexte{"nomEntreGuillemets", "\"Martin, Alice\" <alice@example.org>",
                 "alice@example.org (Martin, Alice)"},
        CasTexte{"chevronsSeuls", "<carol@example.org>", "carol@example.org"},
        // A quoted name may hold angle brackets: the address is in the last ones.
        CasTexte{"balisesDansLeNom", "\"<b>Bob</b>\" <bob@example.org>",
                 "bob@example.org (<b>Bob</b>)"},
        CasTexte{"chevronFermantDansLeNom", "\"a > b\" <c@example.org>", "c@example.org (a > b)"},
        CasTexte{"guillemetEchappeDansLeNom",
                 "\"Bob \\\"<x@pirate.example>\\\"\" <bob@example.org>",
                 "bob@example.org (Bob \"<x@pirate.example>\")"},
        CasTexte{"chevronsDansUnCommentaire", "Bob (chez <lui@pirate.example>) <bob@example.org>",
                 "bob@example.org (Bob (chez <lui@pirate.example>))"}),
    nomDuCas);

class DecoderMots : public testing::TestWithParam<CasTexte> {};

TEST_P(DecoderMots, DecodeLesMotsEncodes) {
    EXPECT_EQ(Courriel::decoderMots(QString::fromUtf8(GetParam().entree)),
              QString::fromUtf8(GetParam().attendu));
}

// In the Q form "=E9" is a byte and "_" a blank, so "caf=E9_cr=E8me" read as Latin-1 gives "café
// crème". The blank between two words is dropped only when both could be decoded, and a folded
// line counts as such a blank. After an unreadable word, which stays exactly as written, the blank
// is kept, as is any real text such as " - ". A language suffix like "*fr" after the charset is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cas, DecoderMots,
    testing::Values(
        CasTexte{"motBase64Utf8", "=?UTF-8?B?UsOpdW5pb24gZGUgbWFyZGk=?=", "Réunion de mardi"},
        CasTexte{"sansMotEncode", "Facture de septembre", "Facture de septembre"},
        // Adjacent encoded words form one text: the blank between them is not content.
        CasTexte{"deuxMotsAdjacents", "=?UTF-8?B?Qm9u?= =?UTF-8?B?am91cg==?=", "Bonjour"},
        CasTexte{"motEncadre", "Re: =?UTF-8?B?w6l0w6k=?= prochain", "Re: été prochain"},
        CasTexte{"quotedPrintableLatin1", "=?ISO-8859-1?Q?caf=E9_cr=E8me?=", "café crème"},
        CasTexte{"quotedPrintableMinuscule", "=?utf-8?q?D=C3=A9j=C3=A0_vu?=", "Déjà vu"},
        // Each word is read on its own: padding ends a word, never the run.
        CasTexte{"motsRembourresALaSuite", "=?UTF-8?B?w6nDqQ==?= =?UTF-8?B?w6k=?=", "ééé"},
        CasTexte{"sujetEnDeuxMotsB",
                 "=?UTF-8?B?UsOpdW5pb24gZGUgbWFyZGkgOg==?= =?UTF-8?B?IGwnb3JkcmUgZHUgam91cg==?=",
                 "Réunion de mardi : l'ordre du jour"},
        CasTexte{"motsRepliesSurDeuxLignes", "=?UTF-8?B?w6k=?=\r\n\t=?UTF-8?B?w6k=?=", "éé"},
        CasTexte{"charsetsDifferentsALaSuite", "=?ISO-8859-1?Q?caf=E9?= =?UTF-8?B?w6k=?=", "caféé"},
        CasTexte{"langueApresLeCharset", "=?UTF-8*fr?B?w6k=?=", "é"},
        CasTexte{"motBIlliscibleResteTelQuel",
                 "=?UTF-8?B?@@?= et =?UTF-8?B?w6k=?=", "=?UTF-8?B?@@?= et é"},
        CasTexte{"blancApresUnMotIllisibleGarde",
                 "=?UTF-8?B?@@?= =?UTF-8?B?w6k=?=", "=?UTF-8?B?@@?= é"},
        CasTexte{"texteEntreDeuxMotsGarde", "=?UTF-8?B?w6k=?= - =?UTF-8?B?w6k=?=", "é - é"}),
    nomDuCas);

struct CasDate {
    const char* nom;
    const char* valeur;
    // The expected instant in seconds since 1970-01-01 UTC.
    qint64 secondes;
};

class DateIMAP : public testing::TestWithParam<CasDate> {};

// Only the instant is compared. The time zone carried by the returned date is not examined, so
// "12:00 +0200" and "10:00 +0000" count as equal.
TEST_P(DateIMAP, LitLaDate) {
    EXPECT_EQ(Courriel::dateIMAP(QString::fromUtf8(GetParam().valeur)).toSecsSinceEpoch(),
              GetParam().secondes);
}

// 2026-09-03 10:00:00 UTC
constexpr qint64 troisSeptembre = 1788429600;

// All the rows name the same instant: 12:00 at +0200 and 06:00 EDT, which is four hours behind
// UTC, are both 10:00 UTC. The day name, the seconds and a trailing comment in parentheses are
// optional.
INSTANTIATE_TEST_SUITE_P(
    Cas, DateIMAP,
    testing::Values(CasDate{"complete", "Wed, 3 Sep 2026 10:00:00 +0000", troisSeptembre},
                    CasDate{"sansJour", "3 Sep 2026 12:00:00 +0200", troisSeptembre},
                    CasDate{"sansSecondes", "Wed, 3 Sep 2026 10:00 +0000", troisSeptembre},
                    CasDate{"avecCommentaire", "Wed, 3 Sep 2026 10:00:00 +0000 (UTC)",
                            troisSeptembre},
                    CasDate{"zoneGMT", "Wed, 3 Sep 2026 10:00:00 GMT", troisSeptembre},
                    CasDate{"zoneAmericaine", "Wed, 3 Sep 2026 06:00:00 EDT", troisSeptembre}),
    [](const testing::TestParamInfo<CasDate>& info) { return std::string(info.param.nom); });

// A date that cannot be read gives the current time, not an invalid date, so a mail with a broken
// Date header still has a usable date.
TEST(DateIMAPIllisible, DonneLInstantPresent) {
    const QDateTime avant = QDateTime::currentDateTimeUtc();
    const QDateTime lue = Courriel::dateIMAP(QStringLiteral("demain matin"));
    // The clock is read before and after the call, and the result must fall between the two
    // readings. The second of slack on each side allows for a result cut to whole seconds.
    EXPECT_GE(lue, avant.addSecs(-1));
    EXPECT_LE(lue, QDateTime::currentDateTimeUtc().addSecs(1));
}

TEST(CourrielDecoder, LitLesEntetesEtLeCorpsSimple) {
    const auto mail = Courriel::decoder(message("From: Alice Martin <alice@example.org>\n"
                                                "To: moi@example.org\n"
                                                "Subject: Point du jour\n"
                                                "Date: Wed, 3 Sep 2026 10:00:00 +0000\n"
                                                "Message-ID: <abc.123@example.org>\n"
                                                "In-Reply-To: <prev@example.org>\n"
                                                "References: <first@example.org>\n"
                                                " <prev@example.org>\n"
                                                "\n"
                                                "Bonjour,\n\n\n\nA demain.\n"));
    // `ASSERT_TRUE` ends the test here when decoding gives nothing. An `EXPECT_TRUE` would carry
    // on and dereference an empty result on the next line.
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->expediteur, QStringLiteral("alice@example.org (Alice Martin)"));
    EXPECT_EQ(mail->sujet, QStringLiteral("Point du jour"));
    EXPECT_EQ(mail->date.toSecsSinceEpoch(), troisSeptembre);
    // The angle brackets are removed from Message-ID and In-Reply-To, which hold one identifier,
    // but kept in References below, where they delimit the items of a list. The identity from
    // `id()` is the bare Message-ID when there is one.
    EXPECT_EQ(mail->messageID, QStringLiteral("abc.123@example.org"));
    EXPECT_EQ(mail->id(), QStringLiteral("abc.123@example.org"));
    EXPECT_EQ(mail->inReplyTo, QStringLiteral("prev@example.org"));
    // The header is folded over two lines; the line break and the blank that starts the second
    // line become a single space.
    EXPECT_EQ(mail->references, QStringLiteral("<first@example.org> <prev@example.org>"));
    // The four line breaks after "Bonjour," shrink to two, which is one blank line, and the final
    // line break is trimmed.
    EXPECT_EQ(mail->corps, QStringLiteral("Bonjour,\n\nA demain."));
    // A body shorter than the preview's limit is its own preview, with nothing added.
    EXPECT_EQ(mail->apercu, mail->corps);
    // A plain text mail leaves the HTML empty. `QString` treats null and empty as equal here, so
    // this does not tell the two apart.
    EXPECT_EQ(mail->corpsHTML, QString());
    // Decoding does not classify the mail: the category stays empty and the importance zero.
    EXPECT_EQ(mail->categorie, QString());
    EXPECT_EQ(mail->importance, 0);
}

TEST(CourrielDecoder, SujetPlieEtRepete) {
    const auto mail = Courriel::decoder(message("From: a@example.org\n"
                                                "Subject: Une longue\n"
                                                "\tligne pliee\n"
                                                "Subject: ignoree\n"
                                                "X-Subject-Like: non\n"
                                                "\n"
                                                "corps\n"));
    ASSERT_TRUE(mail);
    // The fold, a line break and a tab, becomes one space. The first Subject wins over the
    // repeated one, and "X-Subject-Like" shows that a header must match by its whole name, not by
    // a part of it.
    EXPECT_EQ(mail->sujet, QStringLiteral("Une longue ligne pliee"));
}

TEST(CourrielDecoder, SansMessageIDLIdentiteVientDeLaDateEtDuSujet) {
    const auto mail = Courriel::decoder(message("From: a@example.org\n"
                                                "Subject: Rappel\n"
                                                "Date: Wed, 3 Sep 2026 10:00:00 +0000 (UTC)\n"
                                                "\n"
                                                "x\n"));
    ASSERT_TRUE(mail);
    // The identity is built from the date in seconds with one decimal, a hyphen and the subject.
    // The exact text matters: if its form changed, a message without a Message-ID would get a
    // different identity when read again.
    EXPECT_EQ(mail->id(), QStringLiteral("1788429600.0-Rappel"));
    // Read again, the same message keeps the same identity.
    EXPECT_EQ(Courriel::decoder(message("From: a@example.org\n"
                                        "Subject: Rappel\n"
                                        "Date: Wed, 3 Sep 2026 10:00:00 +0000 (UTC)\n"
                                        "\n"
                                        "x\n"))
                  ->id(),
              mail->id());
}

// A message that must be refused. There is no expected value, since the only accepted outcome is
// an empty result.
struct CasRefus {
    const char* nom;
    const char* brut;
};

class CourrielRefuse : public testing::TestWithParam<CasRefus> {};

TEST_P(CourrielRefuse, NeDonneAucunRecord) {
    EXPECT_FALSE(Courriel::decoder(message(GetParam().brut)));
}

// Two things are required: a blank line that ends the headers, and a sender that is not blank. The
// first row has a good sender and still fails for want of that line. A missing subject is no
// reason to refuse; another test decodes a mail that has none.
INSTANTIATE_TEST_SUITE_P(
    Cas, CourrielRefuse,
    testing::Values(CasRefus{"sansLigneVide", "From: a@example.org\nSubject: x\n"},
                    CasRefus{"sansExpediteur", "Subject: x\n\ncorps\n"},
                    CasRefus{"expediteurVide", "From:   \nSubject: x\n\ncorps\n"},
                    CasRefus{"vide", ""}),
    [](const testing::TestParamInfo<CasRefus>& info) { return std::string(info.param.nom); });

TEST(CourrielDecoder, MultipartDonneLeTexteEtLeHTML) {
    const auto mail = Courriel::decoder(
        message("From: a@example.org\n"
                "Subject: Alternatives\n"
                "MIME-Version: 1.0\n"
                "Content-Type: multipart/alternative; boundary=\"frontiere\"\n"
                "\n"
                "--frontiere\n"
                "Content-Type: text/plain; charset=utf-8\n"
                "Content-Transfer-Encoding: quoted-printable\n"
                "\n"
                "Voici le texte -- avec deux tirets, et une ligne tr=C3=A8s longue qui est co=\n"
                "up=C3=A9e.\n"
                "--frontiere\n"
                "Content-Type: text/html; charset=utf-8\n"
                "\n"
                "<p>Voici le <b>HTML</b></p>\n"
                "--frontiere--\n"));
    ASSERT_TRUE(mail);
    // The "=" that ends the line "co=" is a soft break, so "co" and "up=C3=A9e." join into
    // "coupée.". The "--" in the middle of a line must not be taken for a boundary, and the line
    // break just before the real boundary is not part of the text.
    EXPECT_EQ(mail->corps, QStringLiteral("Voici le texte -- avec deux tirets, et une ligne très "
                                          "longue qui est coupée."));
    EXPECT_EQ(mail->corpsHTML, QStringLiteral("<p>Voici le <b>HTML</b></p>"));
}

// The attachment comes first and is text/plain as well, so taking the first text part without
// looking at Content-Disposition would give "notes jointes". The boundary is written without
// quotes here, with quotes in the test above.
TEST(CourrielDecoder, PartieBase64EtPieceJointe) {
    // "Le rapport est prêt." in base64; the attachment's text is not the mail's text.
    const auto mail =
        Courriel::decoder(message("From: a@example.org\n"
                                  "Subject: Rapport\n"
                                  "Content-Type: multipart/mixed; boundary=b1\n"
                                  "\n"
                                  "--b1\n"
                                  "Content-Type: text/plain; charset=utf-8\n"
                                  "Content-Disposition: attachment; filename=notes.txt\n"
                                  "\n"
                                  "notes jointes\n"
                                  "--b1\n"
                                  "Content-Type: text/plain; charset=UTF-8\n"
                                  "Content-Transfer-Encoding: base64\n"
                                  "\n"
                                  "TGUgcmFwcG9ydCBlc3QgcHLDqnQu\n"
                                  "--b1--\n"));
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->corps, QStringLiteral("Le rapport est prêt."));
}

// In ISO-8859-1 the byte E9 is "é" and C9 is "É", while "=3D" is an escaped equals sign. The
// charset and the transfer encoding are honoured on a single-part mail, even without a
// MIME-Version header.
TEST(CourrielDecoder, PartieLatin1QuotedPrintable) {
    const auto mail = Courriel::decoder(message("From: =?ISO-8859-1?Q?Ren=E9?= <rene@example.org>\n"
                                                "Subject: =?ISO-8859-1?Q?=C9t=E9?=\n"
                                                "Content-Type: text/plain; charset=iso-8859-1\n"
                                                "Content-Transfer-Encoding: quoted-printable\n"
                                                "\n"
                                                "Cet =E9t=E9 =3D vacances\n"));
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->expediteur, QStringLiteral("rene@example.org (René)"));
    EXPECT_EQ(mail->sujet, QStringLiteral("Été"));
    EXPECT_EQ(mail->corps, QStringLiteral("Cet été = vacances"));
}

// One text in one charset, tried in four places: an encoded subject, a plain body, an HTML body
// and the text drawn from that HTML.
struct CasCharset {
    const char* nom;
    // Inserted as written in the subject and in Content-Type, so its capitals and aliases are
    // tested too.
    const char* charset;
    const char* motQ; // the text in quoted-printable, "_" for a space
    const char* attendu;
};

std::string nomDuCasCharset(const testing::TestParamInfo<CasCharset>& info) {
    return info.param.nom;
}

class Charsets : public testing::TestWithParam<CasCharset> {};

// The MIME library's own names for some charsets ("windows-cp1252") are not the decoder's.
TEST_P(Charsets, BodiesAndEncodedSubjectsAreReadInTheirCharset) {
    const CasCharset& cas = GetParam();
    const QByteArray charset(cas.charset);
    // "_" means a blank only in encoded words; in a quoted-printable body it is a plain
    // underscore. The body therefore gets real blanks: "Prix_:_12" becomes "Prix : 12". A row's
    // text cannot contain an underscore of its own.
    const QByteArray corps = QByteArray(cas.motQ).replace('_', ' ');
    const QString attendu = QString::fromUtf8(cas.attendu);
    // The headers common to both mails stop before Content-Type, so that each mail adds its own:
    // an unquoted charset for the plain text, a quoted one for the HTML.
    const QByteArray tete = "From: a@example.org\nSubject: =?" + charset + "?Q?" + cas.motQ +
                            "?=\nMIME-Version: 1.0\nContent-Transfer-Encoding: quoted-printable\n";
    const auto texte = Courriel::decoder(
        message(tete + "Content-Type: text/plain; charset=" + charset + "\n\n" + corps + "\n"));
    ASSERT_TRUE(texte);
    EXPECT_EQ(texte->sujet, attendu);
    EXPECT_EQ(texte->corps, attendu);
    EXPECT_EQ(texte->apercu, attendu);
    const auto html = Courriel::decoder(message(tete + "Content-Type: text/html; charset=\"" +
                                                charset + "\"\n\n<p>" + corps + "</p>\n"));
    ASSERT_TRUE(html);
    EXPECT_EQ(html->corpsHTML, QStringLiteral("<p>") + attendu + QStringLiteral("</p>"));
    // The same text must come out once the tags are gone, so the body text drawn from HTML has to
    // be decoded with the part's charset too.
    EXPECT_EQ(html->corps, attendu);
}

// Bytes choose the reading when the label does not fit. "=80" under iso-8859-1 gives "€", its
// windows-1252 meaning, and bytes that are not valid UTF-8 are read the same way under a utf-8
// label. In "a=81b=9Dc" the bytes 81 and 9D have no windows-1252 character, so each becomes U+FFFD
// and the letters around them stay. In iso-8859-15, "=A4" is "€", not the "¤" of Latin-1.
// Shift_JIS pairs may end in an ASCII byte such as "{" or "[", which must not be read on its own.
INSTANTIATE_TEST_SUITE_P(
    Cas, Charsets,
    testing::Values(
        CasCharset{"windows1252", "windows-1252", "Prix_:_12_=80_=96_=ABok=BB_=93cit=E9=94_=92",
                   "Prix : 12 € – «ok» “cité” ’"},
        CasCharset{"windows1250", "windows-1250", "=A3=F3d=9F_za=BF=F3=B3=E6", "Łódź zażółć"},
        CasCharset{"windows1251", "windows-1251", "=CF=F0=E8=E2=E5=F2,_=EC=E8=F0", "Привет, мир"},
        CasCharset{"windows1253", "windows-1253", "=CA=E1=EB=E7=EC=DD=F1=E1", "Καλημέρα"},
        CasCharset{"windows1254", "windows-1254", "G=FCnayd=FDn_=FE", "Günaydın ş"},
        CasCharset{"windows1255", "windows-1255", "=F9=EC=E5=ED", "שלום"},
        CasCharset{"windows1256", "windows-1256", "=E3=D1=CD=C8=C7", "مرحبا"},
        CasCharset{"windows1257", "windows-1257", "=C0=FEuolas", "Ąžuolas"},
        CasCharset{"capitalisedWindows1252", "Windows-1252", "=93Bonjour=94", "“Bonjour”"},
        CasCharset{"cp1252", "cp1252", "=9Cuvre_=80", "œuvre €"},
        CasCharset{"iso88591", "iso-8859-1", "=C9t=E9", "Été"},
        CasCharset{"iso88592", "iso-8859-2", "=AElu=BBou=E8k=FD_k=F9=F2", "Žluťoučký kůň"},
        CasCharset{"iso88595", "iso-8859-5", "=BF=E0=D8=D2=D5=E2", "Привет"},
        CasCharset{"iso88597", "iso-8859-7", "=C1=E8=DE=ED=E1", "Αθήνα"},
        CasCharset{"iso88599", "iso-8859-9", "=DDstanbul_=F0", "İstanbul ğ"},
        // Lying labels: mail declared Latin-1 or ASCII holds windows-1252, and so does mail
        // declared UTF-8 over bytes that are not.
        CasCharset{"iso88591HoldingWindows1252", "iso-8859-1", "=80_=93cit=E9=94_=85",
                   "€ “cité” …"},
        CasCharset{"latin1HoldingWindows1252", "latin1", "=93ok=94_=9F", "“ok” Ÿ"},
        CasCharset{"usAsciiHoldingWindows1252", "us-ascii", "=80_=92", "€ ’"},
        CasCharset{"utf8OverInvalidBytes", "utf-8", "=80_=93cit=E9=94", "€ “cité”"},
        CasCharset{"windows1252UnusedBytes", "iso-8859-1", "a=81b=9Dc", "a\uFFFDb\uFFFDc"},
        CasCharset{"iso885915", "iso-8859-15", "Co=FBt_:_5_=A4_=BDuvre", "Coût : 5 € œuvre"},
        CasCharset{"koi8r", "koi8-r", "=F0=D2=C9=D7=C5=D4,_=CD=C9=D2", "Привет, мир"},
        CasCharset{"gb2312", "gb2312", "=D6=D0=CE=C4=D3=CA=BC=FE", "中文邮件"},
        CasCharset{"shiftJis", "shift_jis", "=93=FA=96{=8C=EA=82=CC=83=81=81[=83=8B",
                   "日本語のメール"}),
    nomDuCasCharset);

TEST(CourrielDecoder, TheTextOfAnHTMLOnlyMailLeavesOutItsTitleStylesScriptsAndComments) {
    // Mixed-case tags check that names are matched whatever their case. The conditional comment
    // holds a ">" before "cache", so a comment has to be dropped up to its "-->"; stopping at the
    // first ">" would let "cache" into the text.
    const char* page = "<html><head><TITLE>Lettre n\xc2\xb0 12</TITLE>\n"
                       "<style type=\"text/css\">@import url(http://pistage.example/a.css);\n"
                       "p { color: red }</style>\n"
                       "<Script>fetch('http://pistage.example/x')</SCRIPT></head>\n"
                       "<body><!-- [if mso]>cache<![endif] --><p>Bonjour,</p>\n"
                       "<p>Votre facture est pr\xc3\xaate.</p></body></html>\n";
    // The blanks around the line break stand where "</p>" and "<p>" were: a tag leaves a blank, so
    // words on either side of it do not run together. Blanks at both ends of the text are trimmed.
    const QString attendu = QStringLiteral("Bonjour, \n Votre facture est prête.");
    // `constData` points into a temporary array, which lives until the end of the whole
    // expression, long enough for `message` to copy it.
    const auto seul =
        Courriel::decoder(message((QByteArray("From: a@example.org\nSubject: Lettre\n"
                                              "Content-Type: text/html; charset=utf-8\n\n") +
                                   page)
                                      .constData()));
    ASSERT_TRUE(seul);
    EXPECT_EQ(seul->corps, attendu);
    EXPECT_EQ(seul->apercu, attendu);
    // A multipart/alternative without a text/plain part must take the same route as a mail that is
    // HTML throughout, and give the same text.
    const auto alternative = Courriel::decoder(
        message((QByteArray("From: a@example.org\nSubject: Lettre\nMIME-Version: 1.0\n"
                            "Content-Type: multipart/alternative; boundary=b\n\n"
                            "--b\nContent-Type: text/html; charset=utf-8\n\n") +
                 page + "--b--\n")
                    .constData()));
    ASSERT_TRUE(alternative);
    EXPECT_EQ(alternative->corps, attendu);
}

TEST(CourrielDecoder, OctetsLatin1SansCharsetSontLusEnLatin1) {
    // A "\x" escape takes all the hexadecimal digits that follow it. The character after "\xe9"
    // must not be a digit or a letter from a to f, or it would join the escape; here it is a line
    // break or a blank.
    QByteArray brut = message("From: a@example.org\nSubject: Caf\xe9\n\nUn caf\xe9 ?\n");
    const auto mail = Courriel::decoder(brut);
    ASSERT_TRUE(mail);
    // E9 followed by a line break is not valid UTF-8, so the raw header falls back to a
    // single-byte reading. That byte is "é" in Latin-1 and in windows-1252 alike.
    EXPECT_EQ(mail->sujet, QStringLiteral("Café"));
    EXPECT_EQ(mail->corps, QStringLiteral("Un café ?"));
}

// Whatever the labels and however the bytes came, no C1 control character reaches the
// subject, the sender or the body: each reads as the windows-1252 character at its place.
TEST(CourrielDecoder, NoC1ControlCharacterIsEverShown) {
    // Tells whether a text holds a character from U+0080 to U+009F, both ends included.
    const auto c1 = [](const QString& texte) {
        return std::any_of(texte.begin(), texte.end(),
                           [](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; });
    };
    // Raw 8-bit header and body, no charset.
    const auto brut = Courriel::decoder(
        message("From: \"Caf\x80\" <a@example.org>\nSubject: Prix \x80\n\nCorps \x93ok\x94\n"));
    ASSERT_TRUE(brut);
    EXPECT_EQ(brut->expediteur, QStringLiteral("a@example.org (Caf€)"));
    EXPECT_EQ(brut->sujet, QStringLiteral("Prix €"));
    EXPECT_EQ(brut->corps, QStringLiteral("Corps “ok”"));
    // C1 characters written as UTF-8, in an encoded word and a body; and a charset that maps
    // its 0x80-0x9F bytes to them.
    const auto utf8 =
        Courriel::decoder(message("From: =?utf-8?Q?=C2=93Bob=C2=94?= <b@example.org>\n"
                                  "Subject: =?utf-8?B?wpNvdWnClA==?= \xc2\x80\nMIME-Version: 1.0\n"
                                  "Content-Type: text/plain; charset=utf-8\n\nPrix \xc2\x80\n"));
    ASSERT_TRUE(utf8);
    // Valid UTF-8 is not enough. The bytes C2 93 decode properly to U+0093, a control character,
    // which must then become "“", the windows-1252 character for 93. This differs from the
    // fallback for invalid bytes, where the decoding itself fails.
    EXPECT_EQ(utf8->expediteur, QStringLiteral("b@example.org (“Bob”)"));
    // The subject mixes an encoded word with raw bytes after it. Both are corrected, and the blank
    // between them stays, because what follows is not another encoded word.
    EXPECT_EQ(utf8->sujet, QStringLiteral("“oui” €"));
    EXPECT_EQ(utf8->corps, QStringLiteral("Prix €"));
    const auto latin2 = Courriel::decoder(
        message("From: c@example.org\nSubject: =?iso-8859-2?Q?=80?=\nMIME-Version: 1.0\n"
                "Content-Type: text/html; charset=iso-8859-2\n\n<p>\x93x\x94</p>\n"));
    ASSERT_TRUE(latin2);
    EXPECT_EQ(latin2->sujet, QStringLiteral("€"));
    EXPECT_EQ(latin2->corps, QStringLiteral("“x”"));
    EXPECT_EQ(latin2->corpsHTML, QStringLiteral("<p>“x”</p>"));
    // Sweeps all five text fields of the three mails, including the previews, which are not
    // compared above.
    for (const auto& mail : {*brut, *utf8, *latin2})
        for (const QString& texte :
             {mail.expediteur, mail.sujet, mail.corps, mail.apercu, mail.corpsHTML})
            EXPECT_FALSE(c1(texte)) << texte.toStdString();
}

TEST(CourrielDecoder, HTMLSeulDonneUnTexteSansBalises) {
    const auto mail = Courriel::decoder(message("From: a@example.org\n"
                                                "Subject: Lettre\n"
                                                "Content-Type: text/html; charset=utf-8\n"
                                                "\n"
                                                "<html><body><p>Prix&nbsp;: 5 &lt; 6 &amp; "
                                                "plus</p></body></html>\n"));
    ASSERT_TRUE(mail);
    // Entities must be decoded after the tags are removed. Were "&lt;" turned into "<" first, "< 6
    // & plus</p>" would look like a tag and vanish from the text.
    EXPECT_EQ(mail->corps, QStringLiteral("Prix : 5 < 6 & plus"));
    // The HTML field keeps the tags and entities as received; only the text drawn from it is
    // decoded.
    EXPECT_EQ(mail->corpsHTML,
              QStringLiteral("<html><body><p>Prix&nbsp;: 5 &lt; 6 &amp; plus</p></body></html>"));
}

TEST(CourrielDecoder, FinsDeLigneEtEntitesEnUnePasse) {
    // Raw bytes: a lone CR, CR LF runs, and entities an escaped ampersand turns into others.
    const QByteArray brut = "From: a@example.org\r\nSubject: x\r\n\r\nun\rdeux\r\n\r\n\r\n\r\n"
                            "trois\r\r\nquatre" +
                            QByteArray("\r\n").repeated(5000) + "fin\r\n";
    // `extraireTexte` takes the whole raw message and skips its headers. A lone CR counts as one
    // line break, so "\r\r\n" counts as two and leaves a blank line. Runs of breaks shrink to one
    // blank line whatever their length, four or five thousand.
    EXPECT_EQ(Courriel::extraireTexte(brut), QStringLiteral("un\ndeux\n\ntrois\n\nquatre\n\nfin"));
    const auto mail = Courriel::decoder(message("From: a@example.org\n"
                                                "Content-Type: text/html\n"
                                                "\n"
                                                "<p>&amp;lt;b&amp;gt; &amp;amp; &amp;nbsp;</p>\n"));
    ASSERT_TRUE(mail);
    // What "&amp;" leaves behind is read again for "&lt;" and "&gt;" but not for "&amp;" or
    // "&nbsp;". So "&amp;lt;" ends as "<", while "&amp;amp;" stops at "&amp;" and "&amp;nbsp;" at
    // "&nbsp;".
    EXPECT_EQ(mail->corps, QStringLiteral("<b> &amp; &nbsp;"));
}

TEST(CourrielDecoder, ApercuDe280Caracteres) {
    QByteArray corps;
    for (int i = 0; i < 300; ++i)
        corps += "\xc3\xa9"; // é, one character of two bytes
    // The body is added after `message` has run; it contains no line break, so there is nothing to
    // convert.
    const auto mail = Courriel::decoder(message("From: a@example.org\n"
                                                "Content-Type: text/plain; charset=utf-8\n\n") +
                                        corps);
    ASSERT_TRUE(mail);
    // The limit counts characters, not bytes: the 300 letters take 600 bytes, and a cut at 280
    // bytes would leave 140 of them. The size is exactly 280, so no ellipsis is added.
    EXPECT_EQ(mail->apercu.size(), 280);
    EXPECT_EQ(mail->corps.size(), 300);
}

TEST(CourrielRecherche, VideOuSousChaine) {
    Courriel mail;
    mail.expediteur = QStringLiteral("alice@example.org (Alice)");
    mail.sujet = QStringLiteral("Facture Septembre");
    // An empty search matches every mail, so clearing the search box shows the full list.
    EXPECT_TRUE(mail.correspondRecherche(QString()));
    EXPECT_TRUE(mail.correspondRecherche(QStringLiteral("alice")));
    // The case is ignored: "septembre" finds "Septembre".
    EXPECT_TRUE(mail.correspondRecherche(QStringLiteral("septembre")));
    // A blank is searched for like any other character and is not trimmed to an empty search. It
    // is found in "Facture Septembre" here, and no longer found below, once neither the sender nor
    // the subject holds one.
    EXPECT_TRUE(mail.correspondRecherche(QStringLiteral(" ")));
    EXPECT_FALSE(mail.correspondRecherche(QStringLiteral("bob")));
    mail.expediteur = QStringLiteral("bob@example.org");
    mail.sujet = QStringLiteral("Rappel");
    EXPECT_FALSE(mail.correspondRecherche(QStringLiteral(" ")));
}

// The placeholder of a remote picture, as written in the reader's contract: 405 characters of
// template once "$1$2" and "$2" are counted.
const QString svgDistant =
    QStringLiteral("data:image/svg+xml,%3Csvg%20xmlns%3D%27") +
    QStringLiteral("http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg") +
    QStringLiteral("%27%20width%3D%27240%27%20height%3D%2790%27%3E%3Crect%20width%3D%"
                   "27240%27%20height%3D%2790%27%20fill%3D%27%23ECECEC%27%2F%3E%"
                   "3Ctext%20x%3D%27120%27%20y%3D%2750%27%20text-anchor%3D%27middle%"
                   "27%20font-size%3D%2711%27%20font-family%3D%27sans-serif%27%"
                   "20fill%3D%27%23888888%27%3Eimage%20distant%20bloque%3C%2Ftext%3E%"
                   "3C%2Fsvg%3E");

// The texts are `QString`, not literals as in the other tables, because some expected results are
// joined with `svgDistant` at run time.
struct CasPurge {
    const char* nom;
    QString entree;
    QString attendu;
};

std::string nomDuCasPurge(const testing::TestParamInfo<CasPurge>& info) {
    return info.param.nom;
}

class Purificateur : public testing::TestWithParam<CasPurge> {};

// The comparison is exact, so the blanks, quotes and letter case that the purifier leaves in place
// are part of what is checked.
TEST_P(Purificateur, GivesTheSanitisedTextByteForByte) {
    EXPECT_EQ(PurificateurHTML::assainirHTML(GetParam().entree), GetParam().attendu);
}

// A script goes with its content, but object and form lose only their opening tag, so "</object>"
// and "</form>" stay. Without "</script>", removal stops at the first ">", and without any ">"
// nothing is removed. "<scripts>" is another tag and stays. Only the address inside a src is
// replaced, so the original quotes remain. The handler rule also looks at plain text: in "
// onglet=deux</p>" the unquoted value runs up to the ">", which leaves "<p>voir>".
INSTANTIATE_TEST_SUITE_P(
    Cases, Purificateur,
    testing::Values(
        CasPurge{"empty", QString(), QString()},
        CasPurge{
            "mixedFixture",
            QStringLiteral("<p onclick=vol()>salut</p><script>\nvol()\n</script>"
                           "<img src=\"http://pistage.example.net/t.gif\"><img src=\"cid:logo\">"
                           "<meta http-equiv=\"refresh\" content=\"0;url=http://x.example\">"
                           "<a href=\"javascript:vol()\">lien</a>"),
            QStringLiteral("<p>salut</p><img src=\"") + svgDistant +
                QStringLiteral("\"><img src=\"cid:logo\"><a href=\"#\">lien</a>")},
        CasPurge{
            "upperCase",
            QStringLiteral("<SCRIPT type=x>a</SCRIPT ><body ONLOAD='x()'><IMG SRC='HTTP://h/i'>"),
            QStringLiteral("<body><IMG SRC='") + svgDistant + QStringLiteral("'>")},
        CasPurge{"protocolRelativeKeepsItsQuote", QStringLiteral("<img src = '//h.example/p.png'>"),
                 QStringLiteral("<img src = '") + svgDistant + QStringLiteral("'>")},
        CasPurge{"localSourcesStay",
                 QStringLiteral(
                     "<img src=\"cid:a\"><img src='data:image/png;base64,AA'><img src=\"p.png\">"),
                 QStringLiteral(
                     "<img src=\"cid:a\"><img src='data:image/png;base64,AA'><img src=\"p.png\">")},
        CasPurge{"javascriptLinkWithSpaces", QStringLiteral("<a href = \"  javascript:x()\">l</a>"),
                 QStringLiteral("<a href = \"#\">l</a>")},
        CasPurge{"objectEmbedFormLoseTheirOpeningTagOnly",
                 QStringLiteral("<object data=x>texte</object><embed src=y><form action=z>f</form>"
                                "< link rel=stylesheet href=s><base href=b>"),
                 QStringLiteral("texte</object>f</form>")},
        CasPurge{"unclosedScriptToItsFirstChevron", QStringLiteral("a<script src=x>b"),
                 QStringLiteral("ab")},
        CasPurge{"selfClosingScript", QStringLiteral("a<script src=x/>b<scripts>c"),
                 QStringLiteral("ab<scripts>c")},
        CasPurge{"scriptWithoutChevronStays", QStringLiteral("a<script"),
                 QStringLiteral("a<script")},
        CasPurge{"iframeWithContentThenUnclosed",
                 QStringLiteral("a<iframe src=x>in</iframe>b<iframe src=y>c"),
                 QStringLiteral("abc")},
        CasPurge{"srcsetKeepsTheSpaceBefore", QStringLiteral("<img srcset=\"a 1x, b 2x\" alt=z>"),
                 QStringLiteral("<img  alt=z>")},
        CasPurge{"remoteStyleAddress",
                 QStringLiteral("<div style=\"background:url( 'https://h/x.png')\">"),
                 QStringLiteral("<div style=\"background:url(about:blank)\">")},
        CasPurge{"attributeShapedTextIsRemovedToo", QStringLiteral("<p>voir onglet=deux</p>"),
                 QStringLiteral("<p>voir>")},
        CasPurge{"handlerInSingleQuotes", QStringLiteral("<b onmouseover='a b'>x</b>"),
                 QStringLiteral("<b>x</b>")}),
    nomDuCasPurge);

TEST(PurificateurDocument, OurHeadComesFirstWhateverTheMailHolds) {
    // The exact opening expected of each document. The charset and the inserted head are written
    // before any text of the mail.
    const QString tete = QStringLiteral("<!doctype html><html><head><meta charset='utf-8'>") +
                         PurificateurHTML::insertionTete() + QStringLiteral("</head><body>");
    EXPECT_EQ(PurificateurHTML::document(QString()), tete + QStringLiteral("</body></html>"));
    // A header element, a comment or a head of the mail: the policy still opens the document.
    for (const QString& corps :
         {QStringLiteral("<header>x</header><img src=\"http://h/p\">"),
          QStringLiteral("<!-- <head> --><p>y</p>"),
          QStringLiteral("<html><head><title>x</title></head><body><b>ok</b></body></html>")}) {
        const QString doc = PurificateurHTML::document(corps);
        EXPECT_TRUE(doc.startsWith(tete)) << doc.toStdString();
        // The mail's own html, head and body tags are not merged into ours: the purified text goes
        // after our "<body>" as it stands. No search for a head in the mail is needed, so
        // "<header>" or a commented "<head>" cannot mislead it.
        EXPECT_EQ(doc,
                  tete + PurificateurHTML::assainirHTML(corps) + QStringLiteral("</body></html>"));
    }
    // A policy given in a meta element does not cover what comes before it, hence its place ahead
    // of the style and of the mail. With "default-src 'none'" nothing is loaded from the network,
    // while "img-src data:" still lets the placeholder pictures show.
    EXPECT_TRUE(PurificateurHTML::insertionTete().startsWith(
        QStringLiteral("<meta http-equiv='Content-Security-Policy' content=\"default-src 'none'; "
                       "img-src data:; style-src 'unsafe-inline'; font-src data:;\"><style>")));
}

// The purifier gives what the expression it stands for gives (`reference`, replaced by
// `remplacement`), on random texts made of the pieces that matter to it.
void commeLExpression(const QStringList& morceaux, const QString& reference,
                      const QString& remplacement, int longueurMax, quint32 graine) {
    const QRegularExpression expression(reference, QRegularExpression::CaseInsensitiveOption);
    // The same seed gives the same texts on every run, so a failure can be reproduced.
    QRandomGenerator hasard(graine);
    for (int essai = 0; essai < 3000; ++essai) {
        QString texte;
        // The upper bound is excluded: with 12, a text has 0 to 11 pieces, and the empty text is
        // tried as well.
        const int longueur = int(hasard.bounded(longueurMax));
        for (int i = 0; i < longueur; ++i)
            texte += morceaux.at(int(hasard.bounded(qsizetype(morceaux.size()))));
        QString attendu = texte;
        attendu.replace(expression, remplacement);
        // The whole purifier runs, not just one purge, so the pieces must not be able to form
        // anything another step would rewrite. Neither list contains an equals sign, so no
        // attribute can appear. A failed `ASSERT_EQ` returns from this helper only, and it
        // requires the helper to return void.
        ASSERT_EQ(PurificateurHTML::assainirHTML(texte), attendu) << texte.toStdString();
    }
}

// The hand-written script and frame purges against the expressions they stand for.
TEST(PurificateurScripts, MatchesTheExpressionOnRandomTexts) {
    // The expression first tries the shortest run up to a closing tag, and failing that the
    // opening tag alone up to its first ">". The pieces include near misses: "<scripts" does not
    // open, "</scriptx>" does not close, but "</script \n>" does. For example, "<script", ">" and
    // "a" with no closing tag leave "a".
    commeLExpression(
        {QStringLiteral("<script"), QStringLiteral("<SCRIPT "), QStringLiteral("</script>"),
         QStringLiteral("</script \n>"), QStringLiteral("</scriptx>"), QStringLiteral(">"),
         QStringLiteral("/"), QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("<scripts"),
         QStringLiteral("\n")},
        QStringLiteral("<script\\b[\\s\\S]*?</script\\s*>|<script\\b[^>]*/?>"), QString(), 12, 41);
}

TEST(PurificateurScripts, ManyUnclosedScriptsAreKeptAsTheExpressionWould) {
    // Each of the 10000 openings qualifies as a tag name, since "<" follows it, but no ">" ever
    // comes and nothing is removed. Scanning the rest of these 70000 characters again from every
    // opening would make the time grow with the square of the length; the assertion checks only
    // the result, so slowness would show in the test's duration.
    const QString texte = QStringLiteral("<script").repeated(10000);
    EXPECT_EQ(PurificateurHTML::assainirHTML(texte), texte);
    const QString avecChevron = QStringLiteral("<script ").repeated(10000) + u'>';
    // The first opening tag runs to the only ">", taking all the others with it.
    EXPECT_EQ(PurificateurHTML::assainirHTML(avecChevron), QString());
}

// The remote style addresses' purge against the expression it stands for.
TEST(PurificateurStyles, MatchesTheExpressionOnRandomTexts) {
    // Blanks and line breaks may stand between "url" and "(", and a quote before the address is
    // optional. From "url(", "'", "https:", "//h" and ")" the result is "url(about:blank)", the
    // opening quote going with the address. Nothing is required before "url", so "uurl(http:)"
    // gives "uurl(about:blank)".
    commeLExpression({QStringLiteral("url("), QStringLiteral("URL \n("), QStringLiteral("https:"),
                      QStringLiteral("http:"), QStringLiteral("htt"), QStringLiteral(")"),
                      QStringLiteral("'"), QStringLiteral("\""), QStringLiteral(" "),
                      QStringLiteral("//h"), QStringLiteral("u"), QStringLiteral("(")},
                     QStringLiteral("url\\s*\\(\\s*[\"']?\\s*https?:[^)]*\\)"),
                     QStringLiteral("url(about:blank)"), 14, 43);
}

// A crafted mail of unclosed remote addresses: each search for a ")" used to run to the end
// of the text again, minutes for a few hundred kilobytes.
TEST(PurificateurStyles, ManyUnclosedAddressesAreKeptAsTheExpressionWould) {
    // That makes 360000 characters without a single ")". An address that is never closed is no
    // match, so the text must come back unchanged.
    const QString texte = QStringLiteral("url(http:").repeated(40000);
    EXPECT_EQ(PurificateurHTML::assainirHTML(texte), texte);
    // The first address runs to the only ")", taking all the others with it.
    EXPECT_EQ(PurificateurHTML::assainirHTML(texte + u')' + QStringLiteral("fin")),
              QStringLiteral("url(about:blank)fin"));
}

} // namespace
