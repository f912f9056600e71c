#include "tools/zorpa-db/usage.h"

#include <algorithm>

namespace zorpa::tool {
namespace {

constexpr ArgHelp kDatabaseArg{"FICHIER", ArgKind::kDatabase};
constexpr ArgHelp kTableArg{"TABLE", ArgKind::kTable};

const OptionHelp kJet3{"--jet3", "", "au format Jet 3 (Access 97)"};
const OptionHelp kJet4{"--jet4", "", "au format Jet 4 (Access 2000 à 2003), par défaut"};
const OptionHelp kAccdb{"--accdb", "", "au format .accdb d'Access 2007 et plus récent (2010 sans --version)"};
const OptionHelp kAccdbVersion{"--version", "2007|2010|2016", "la version du fichier .accdb"};
// Any command that opens a file may need its password.
const OptionHelp kPasswordFile{"--mot-de-passe-fichier", "F",
                               "le mot de passe de la base, lu dans le fichier F (sinon ZORPA_MOT_DE_PASSE ou le terminal)"};
const OptionHelp kDelimiter{"--delimiter", "';'",
                            "le séparateur des champs : « , » par défaut, « ; », « | » ou tab"};

}  // namespace

const std::vector<CommandHelp>& Commands() {
  static const std::vector<CommandHelp> commands = {
      {"tables", {kDatabaseArg}, {kPasswordFile}, {},
       "les tables de la base, une par ligne",
       "Les tables système de Jet (MSys…) ne sont pas montrées."},
      {"schema", {kDatabaseArg, {"TABLE", ArgKind::kTable, true}}, {kPasswordFile}, {},
       "colonnes et index",
       "Pour chaque colonne : son nom, son type et sa taille, NuméroAuto, compression Unicode ; "
       "pour chaque index : ses colonnes, clé primaire, unique, valeurs requises. Seul ce que le "
       "moteur applique est montré : un drapeau que le type de la colonne ne connaît pas (NuméroAuto "
       "sur un Texte, dans un fichier converti) est ignoré, comme Access l'ignore. Sans TABLE, "
       "toutes les tables de la base sont décrites l'une après l'autre."},
      {"export", {kDatabaseArg, kTableArg}, {kDelimiter, kPasswordFile}, {},
       "la table en CSV sur la sortie standard",
       "Une ligne d'en-tête avec les noms des colonnes, puis une ligne par enregistrement, en "
       "UTF-8, champs séparés par des virgules, lignes terminées par CR LF. Le texte est entre "
       "guillemets (un guillemet y est doublé) ; une valeur absente (NULL) est un champ vide sans "
       "guillemets ; les nombres ont un point décimal, le Monétaire quatre décimales, les dates "
       "la forme AAAA-MM-JJ HH:MM:SS (suivie des décimales d'une fraction de seconde qu'un autre "
       "programme a enregistrée, autant qu'il en faut pour que import redonne la même date), "
       "Oui/Non vaut 1 ou 0, le binaire est écrit en hexadécimal."},
      {"query", {kDatabaseArg, {"\"SELECT …\"", ArgKind::kText}},
       {{"-p", "VALEUR", "la valeur du « ? » suivant, ou NOM=VALEUR celle du paramètre NOM"}, kDelimiter, kPasswordFile},
       {},
       "le résultat d'une requête en CSV",
       "La requête a la forme SELECT * | col [, col …] FROM table [WHERE condition] "
       "[ORDER BY col [ASC|DESC] [, …]] ; un nom de table seul vaut SELECT * FROM ce nom. query "
       "prend aussi tout SELECT que prend sql (DISTINCT, TOP n, expressions et AS, COUNT, SUM, "
       "MIN, MAX, AVG et GROUP BY, SELECT sans FROM comme SELECT Date(), jointures, sous-requêtes, UNION, EXPLAIN), mais aucune autre "
       "instruction. Les paramètres s'y donnent comme pour sql (-p). Le résultat est écrit comme par export. "
       "Une erreur de syntaxe dit où elle se trouve. Ctrl-C "
       "arrête la requête (un tri compris) : « instruction interrompue (Ctrl-C) », code de sortie 1."},
      {"check", {kDatabaseArg}, {kPasswordFile}, {},
       "vérifie toute la base",
       "Relit les pages, les lignes et les index de toutes les tables, et confronte le catalogue "
       "à ce qui le nomme : une relation, une clé étrangère ou des propriétés qui parlent d'une "
       "table ou d'une colonne absente sont des défauts. Chaque défaut est écrit "
       "sur une ligne « problème : … » (code de sortie 1), chaque particularité sans gravité (un "
       "nombre de lignes périmé dans la définition d'une table, comme Access en laisse après une "
       "session interrompue ; de l'espace récupérable) sur une ligne « remarque : … » ; une base saine donne « aucun problème » avec le nombre de "
       "lignes et d'entrées d'index vérifiées."},
      {"reparer", {kDatabaseArg}, {kPasswordFile}, {},
       "répare sur place ce que check signale et que le fichier permet de refaire",
       "En une seule écriture journalisée (tout ou rien) : le nombre de lignes qu'annonce la "
       "définition d'une table est remis aux lignes vraiment présentes, et les pages marquées "
       "occupées que rien ne possède sont rendues à la carte globale, un index dont des "
       "entrées manquent, sont en trop ou dans le désordre est reconstruit à partir des lignes, et "
       "la carte des pages qui ont de la place d'une table, vidée ou qui nomme des pages d'ailleurs, "
       "est refaite d'après les pages elles-mêmes. "
       "Une ligne « réparé : … » par correction. Un défaut que les lignes ne permettent pas de "
       "reconstruire (une ligne illisible, un catalogue abîmé, un arbre d'index cassé) est nommé sur une ligne « non réparable : "
       "… » et rien n'est écrit (code de sortie 1) : gardez une copie du fichier. Une base saine "
       "reste identique octet pour octet (« rien à réparer »). Refusé quand un autre programme a "
       "la base ouverte."},
      {"compacter", {kDatabaseArg, {"DESTINATION", ArgKind::kFile, true}}, {kPasswordFile}, {},
       "récupère la place des lignes supprimées : une copie compactée de la base",
       "Toutes les tables, système comprises, sont recopiées dans un nouveau fichier du même format "
       "(Jet 3, Jet 4 ou .accdb), avec le même en-tête (ordre de tri, mot de passe, chiffrement) : "
       "leurs lignes vivantes dans leur ordre, les valeurs longues serrées, chaque index reconstruit "
       "plein, les cartes des pages refaites, les nombres de lignes et les compteurs NuméroAuto "
       "gardés ; les propriétés, relations, requêtes, formulaires et droits restent ceux de la base, "
       "chaque table gardant son identifiant. Sans DESTINATION, la copie est faite à côté de la base, "
       "vérifiée comme par check, enregistrée sur le disque puis mise à sa place en une seule étape : "
       "un arrêt à tout moment laisse l'original entier, et la copie qu'un compactage tué a laissée "
       "à côté (FICHIER.compactage-PID) est effacée par le suivant, qui le dit ; refusé quand un autre programme a la base "
       "ouverte. Avec DESTINATION, un fichier qui existe déjà n'est jamais remplacé (code de sortie 3), "
       "et la copie est vérifiée de même : une copie fautive est effacée, ce qui ne va pas nommé. "
       "Sur un terminal, une ligne dit l'avancement ; à la fin, « 12,4 Mo → 3,1 Mo, 4 773 lignes, "
       "14 918 entrées d'index ». Ctrl-C arrête le compactage, l'original intact."},
      {"create", {kDatabaseArg}, {kJet3, kJet4, kAccdb, kAccdbVersion}, {"--jet3", "--jet4", "--accdb"},
       "une base vide (Jet 4 par défaut)",
       "Avec --accdb, un fichier .accdb de la version dite (« Standard ACE DB ») avec les tables "
       "système qu'y met Access : MSysComplexColumns, les modèles MSysComplexType_… et, depuis 2010, "
       "MSysResources ; ses colonnes de texte suivent l'ordre de tri Général d'Access 2010 depuis la "
       "version 2010, celui d'Access 2000 en 2007. Le format vient de l'option, jamais du nom du fichier. "
       "Un fichier qui existe déjà n'est jamais remplacé (code de sortie 3)."},
      {"demo", {kDatabaseArg},
       {kJet3, kJet4, kAccdb, kAccdbVersion, {"--rows", "N", "N lignes au lieu de 12 (de 0 à 100 000 000)"}},
       {"--jet3", "--jet4", "--accdb"},
       "une base d'exemple : la table produits",
       "La table produits (N°, Catégorie, Produit, Prix HT, Prix TTC) que la fenêtre de ZORPA "
       "sait montrer, avec ses index. Un fichier qui existe déjà n'est jamais remplacé (code de "
       "sortie 3) ; une base qui n'a pu être finie est effacée."},
      {"import", {kDatabaseArg, kTableArg, {"CSV", ArgKind::kFile}},
       {{"--encoding", "utf-8|windows-1252|iso-8859-1",
         "l'encodage du fichier, UTF-8 par défaut (cp1252, latin1 aussi)"},
        kDelimiter, kPasswordFile},
       {},
       "ajoute à la table les lignes d'un fichier CSV",
       "Le fichier a la forme que donne export : sa ligne d'en-tête nomme les colonnes à "
       "remplir, dans n'importe quel ordre ; les colonnes qu'elle ne nomme pas restent vides et "
       "un NuméroAuto prend son numéro suivant. Un fichier qui n'est pas dans l'encodage dit (UTF-8 "
       "valide sans --encoding) est refusé en entier, avant toute écriture. Chaque ligne est enregistrée à part : une ligne "
       "refusée est signalée avec son numéro sur la sortie d'erreur et l'import continue ; le "
       "compte des lignes ajoutées et refusées est écrit à la fin, et le code de sortie est 1 si "
       "une ligne a été refusée. Une table système (MSys…) est refusée d'emblée. Dans un fichier .accdb, "
       "une colonne à valeurs multiples reçoit les valeurs séparées par « ; », comme export les écrit ; une "
       "colonne Pièce jointe reste vide (pieces-jointes --ajouter y joint les fichiers)."},
      {"pieces-jointes", {kDatabaseArg, kTableArg, {"DOSSIER", ArgKind::kFile, true}},
       {{"--ajouter", "FICHIER_JOINT", "joint ce fichier à la ligne dite par --ligne, sous son nom"},
        {"--remplacer", "FICHIER_JOINT", "donne son contenu à la pièce jointe de même nom de la ligne"},
        {"--retirer", "NOM", "retire de la ligne la pièce jointe de ce nom"},
        {"--ligne", "CLÉ", "la ligne changée, nommée comme son dossier à l'extraction"},
        {"--colonne", "C", "la colonne Pièce jointe, quand la table en a plusieurs"},
        kPasswordFile},
       {},
       "extrait les fichiers des colonnes Pièce jointe d'une table (.accdb), ou en ajoute, remplace, retire un",
       "Chaque fichier est écrit sous son nom dans DOSSIER (créé s'il manque), dans un dossier par "
       "ligne nommé d'après sa clé primaire (ses valeurs séparées par « , »), ou d'après son numéro de "
       "ligne quand la table n'en a pas ; quand la table a plusieurs colonnes Pièce jointe, un dossier "
       "par colonne s'y ajoute. Le contenu est celui qu'Access a reçu, octet pour octet, décompressé. "
       "Un nom venu de la base ne peut rien écrire hors de DOSSIER : séparateurs « / » et « \\ » et "
       "caractères de contrôle y deviennent « _ », les points et espaces du début et de la fin sont "
       "ôtés, un lien symbolique n'est pas suivi. Un fichier qui existe déjà n'est jamais remplacé : "
       "il est signalé et les autres sont écrits. Chaque fichier écrit est nommé sur la sortie "
       "standard, puis le compte des pièces jointes extraites et refusées ; une pièce jointe illisible "
       "(données compressées abîmées) est signalée avec sa ligne et sa colonne, et le code de sortie "
       "est 1 si une pièce jointe a été refusée. Avec --ajouter, --remplacer ou --retirer, sans DOSSIER, un seul "
       "fichier change, en une écriture : la ligne est donnée par --ligne comme l'extraction nomme son dossier "
       "(sa clé primaire, ses valeurs séparées par « , », ou son numéro), la pièce jointe par le nom du fichier "
       "(sa dernière partie). Le fichier est compressé comme Access le fait, sauf les images et archives déjà "
       "compressées, gardées telles quelles. Une ligne ne tient qu'une pièce jointe d'un même nom (majuscules "
       "ou non) ; --remplacer garde sa place parmi les autres, sa date et ses drapeaux. Le fichier joint est lu "
       "seulement s'il est un fichier ordinaire, pas un lien symbolique, un dossier ou un périphérique, et "
       "si sa taille tient dans une pièce jointe (1 Go)."},
      {"requetes", {kDatabaseArg, {"NOM", ArgKind::kText, true}},
       {{"--toutes", "", "aussi les requêtes cachées qu'Access fait pour ses formulaires (~sq_…)"}, kPasswordFile},
       {},
       "les requêtes enregistrées de la base, ou le SQL de l'une d'elles",
       "Sans NOM, une requête par ligne : son nom, une tabulation, son genre (sélection, action, "
       "analyse croisée, union, SQL direct, définition de données, paramétrée). Avec NOM, son texte SQL "
       "tel que le montre le mode SQL d'Access, refait à partir de ses lignes de MSysQueries : une "
       "clause par ligne, « ; » à la fin. Le texte d'une analyse croisée n'est pas encore refait."},
      {"migrer", {kDatabaseArg},
       {{"--vers", "URL", "la base où copier : sqlite:chemin.db ou postgresql://…"},
        {"--sql", "SGBD", "écrit plutôt le script SQL qui la ferait (sqlite ou postgresql) sur la sortie standard"},
        {"--tables", "T,…", "ces tables seulement"},
        {"--schema", "S", "le schéma PostgreSQL où créer les tables"},
        {"--noms", "N", "exacts (par défaut, entre guillemets) ou minuscules ; deux noms confondus sont refusés"},
        {"--structure-seule", "", "les tables, sans leurs lignes"},
        {"--donnees-seules", "", "les lignes, dans des tables qui existent déjà"},
        {"--essai", "", "dit tout ce que la migration perdrait, sans rien écrire"},
        {"--sans-verification", "", "ne relit pas la base cible après la copie"},
        kPasswordFile},
       {"--structure-seule", "--donnees-seules"},
       "copie les tables de la base dans SQLite ou PostgreSQL, puis les relit pour vérifier",
       "Les tables utilisateur (jamais les tables système) passent avec leurs types exacts, leurs "
       "valeurs requises, leurs règles de validation et valeurs par défaut traduites en CHECK et "
       "DEFAULT, leur clé primaire, leurs index uniques et décroissants, et leurs relations en clés "
       "étrangères (une par relation, en cascade comme dans la base) ; le NuméroAuto continue au "
       "compteur du fichier. Une règle ou une valeur par défaut qui ne se traduit pas est signalée, "
       "jamais copiée telle quelle ; --essai dit tout ce qui serait perdu. Dans SQLite, les tables "
       "sont STRICT, le Monétaire un INTEGER de dix-millièmes, le Décimal et le GUID du texte, la "
       "date du texte AAAA-MM-JJ HH:MM:SS[.mmm] ; dans PostgreSQL, le Monétaire est un numeric(19,4), la "
       "date un timestamp(3), le GUID un uuid, et les index et clés étrangères sont construits "
       "après les lignes. Toutes les lignes sont copiées en une "
       "transaction : une erreur n'en laisse rien. Puis chaque table est relue et comparée ligne "
       "par ligne, dans l'ordre de sa clé, avec ses nombres de lignes, ses clés étrangères et le "
       "numéro suivant de son NuméroAuto : une différence est dite par colonne et le code de sortie "
       "est 1. Voir docs/migration.md."},
      {"sql", {kDatabaseArg, {"INSTRUCTION", ArgKind::kText, true}},
       {{"-f", "SCRIPT", "les instructions d'un fichier, séparées par « ; »"},
        {"-p", "VALEUR", "la valeur du « ? » suivant (une option -p par « ? », dans l'ordre), ou NOM=VALEUR celle du paramètre NOM"},
        {"--une-transaction", "", "tout le script en un seul enregistrement : tout ou rien"},
        {"--tableau", "", "les résultats des SELECT en tableau aligné plutôt qu'en CSV"},
        kDelimiter, kPasswordFile},
       {},
       "change la base en SQL d'Access (INSERT, UPDATE, DELETE, CREATE et DROP TABLE ou INDEX, ALTER TABLE, SELECT)",
       "Sans INSTRUCTION ni -f, les instructions sont lues sur l'entrée standard ; sur un terminal, "
       "un petit shell les demande, dont les flèches haut et bas rappellent les instructions déjà "
       "tapées (Ctrl-R les cherche par un morceau), gardées d'une séance à l'autre dans "
       "~/.local/share/zorpa/historique-sql (ou $XDG_DATA_HOME/zorpa). Le shell et les scripts "
       "prennent les commandes à point : .tables, .schema [TABLE] (en CREATE TABLE et CREATE INDEX, "
       "les relations en ALTER TABLE … ADD CONSTRAINT … FOREIGN KEY), .dump [TABLE] (la définition, les "
       "lignes en INSERT, puis les relations), .mode csv|tableau|liste, "
       ".headers on|off, .nullvalue TEXTE, .changes on|off, .timer on|off, .bail on|off, "
       ".read FICHIER, .output [FICHIER], .once FICHIER, .exit [CODE], .quit (ou Ctrl-D), .aide ; "
       "une commande inconnue est nommée. « -- » commence un commentaire jusqu'au bout de la ligne. "
       "Un GUID s'écrit {guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}}, des octets 0x0A0B (pour une "
       "colonne Binaire ou Objet OLE seulement), comme .dump les écrit. "
       "BEGIN; … COMMIT; (ou ROLLBACK;) font des instructions entre les deux un seul "
       "enregistrement : les autres programmes n'en voient rien avant COMMIT, le verrou d'écriture "
       "est tenu jusque-là, et qui veut écrire entre-temps est refusé après 2 secondes ; une "
       "transaction laissée ouverte à la fin est annulée. Un script sans commande à point ni "
       "transaction est relu en entier avant que rien ne s'exécute : une erreur de syntaxe dit où elle se trouve, et rien n'est "
       "lancé ; un texte qui n'est pas de l'UTF-8 valide est refusé de même, avec la ligne et l'octet fautifs. INSERT INTO t [(colonnes)] VALUES (…) ou SELECT …, UPDATE t SET col = expression [, …] "
       "[WHERE …] et DELETE FROM t [WHERE …] écrivent « N ligne(s) ajoutée(s), modifiée(s) ou "
       "supprimée(s) ». Les expressions prennent les colonnes, les littéraux, + - * / et & (texte mis "
       "bout à bout), et Date(), Now(), UCase, LCase, Trim, Left, Right, Mid, Len, Round, Nz, IIf, "
       "Format (formats nommés en français ou en anglais, et personnalisés), Year, Month, Day, Weekday, "
       "DatePart, DateAdd, DateDiff, Switch, Choose, InStr, Replace, Val, CStr, CLng, CInt, CDbl, CCur, "
       "CDate, CBool, Abs, Int, Fix, Sgn, Sqr. "
       "Un « ? » prend la valeur d'une option -p, lue comme une valeur de la colonne qu'il remplit ou "
       "à laquelle il est comparé : une valeur n'est jamais collée dans le texte SQL. PARAMETERS [Date de début] "
       "DateTime, [Cat] Text(50); SELECT … déclare des paramètres nommés, que -p \"Date de début=01/03/2024\" "
       "donne, lus selon leur type déclaré (un paramètre sans valeur est refusé par son nom) ; un nom entre "
       "crochets qui n'est la colonne d'aucune table de l'instruction prend de même la valeur de -p NOM=VALEUR, "
       "lue comme celle d'un « ? ». Les -p NOM=VALEUR d'un paramètre déclaré vont à lui, les autres -p aux « ? » "
       "dans l'ordre, et ceux qui restent, NOM=VALEUR, aux noms non déclarés. EXECUTE [Nom] exécute la requête "
       "enregistrée de ce nom, refaite à partir de MSysQueries, comme sql exécuterait le même texte. CREATE VIEW nom AS "
       "SELECT … et CREATE PROCEDURE nom AS INSERT, UPDATE ou DELETE … l'enregistrent comme Access (MSysObjects, "
       "MSysACEs, MSysQueries), DROP VIEW et DROP PROCEDURE la suppriment. Chaque "
       "instruction est enregistrée à part, en entier ou pas du tout : une ligne qui enfreint une "
       "règle de la table (valeur requise, doublon, longueur, limites, caractère sans clé d'index) "
       "arrête l'instruction, nommée avec son numéro et sa clé primaire, le fichier restant tel "
       "qu'il était, et le script s'arrête là (code de sortie 1). Les tables système (MSys…) se "
       "lisent, mais leurs lignes ne s'ajoutent, ne se modifient ni ne se suppriment. Ctrl-C arrête de même "
       "l'instruction en cours, quelle qu'elle soit (CREATE INDEX et DROP TABLE, un SELECT qui trie, "
       "groupe ou ôte les doublons compris), dont rien n'est enregistré (rien du script avec "
       "--une-transaction) ; le shell redonne alors l'invite. Seul l'enregistrement déjà commencé "
       "(une fraction de seconde à la fin) va à son terme. CREATE TABLE et DROP TABLE créent et "
       "suppriment une table (NOT NULL : valeur requise), CREATE [UNIQUE] INDEX i ON t (col [DESC], …) "
       "[WITH PRIMARY | DISALLOW NULL | IGNORE NULL] fait un index sur les lignes déjà là, DROP "
       "INDEX i ON t le supprime. ALTER TABLE t ADD CONSTRAINT nom FOREIGN KEY (col, …) REFERENCES p "
       "[(col, …)] [ON UPDATE CASCADE] [ON DELETE CASCADE] (ou FOREIGN KEY dans CREATE TABLE) fait une "
       "relation qui impose l'intégrité référentielle, refusée si des lignes déjà là n'ont pas de parent ; "
       "ALTER TABLE t DROP CONSTRAINT nom la retire. SELECT écrit ses lignes comme query, et prend aussi DISTINCT, TOP n (avec "
       "les ex aequo), AS, COUNT, SUM, MIN, MAX, AVG (la moyenne d'un Monétaire est un Monétaire) et "
       "GROUP BY ; sans FROM, SELECT calcule sa liste une fois (SELECT 1, SELECT Date()). FROM peut joindre "
       "des tables : a [INNER | LEFT | RIGHT] JOIN b ON condition, imbriquées entre parenthèses comme "
       "Access les écrit, ou séparées par des virgules avec un WHERE ; une table y prend un alias "
       "(produits p, produits AS p) et ses colonnes se nomment p.Produit, [p].[Prix HT]. EXPLAIN SELECT … "
       "dit pour chaque table si elle est lue par un index ou en entier. Le WHERE et la liste prennent "
       "des sous-requêtes : x [NOT] IN (SELECT …), [NOT] EXISTS (SELECT …), x > ANY | SOME | ALL (SELECT …), (SELECT …) comme valeur (une "
       "ligne au plus), qui peuvent nommer les colonnes de la requête autour ; FROM prend (SELECT …) AS x. "
       "SELECT … UNION [ALL] SELECT … [ORDER BY …] met bout à bout leurs lignes (UNION sans les doubles), "
       "et DISTINCTROW garde une ligne par ligne des tables que la liste lit. TRANSFORM agrégat SELECT … GROUP BY … "
       "PIVOT expr [IN (…)] fait une analyse croisée : une ligne par groupe, une colonne par valeur de expr."},
      {"mot-de-passe", {kDatabaseArg},
       {kPasswordFile,
        {"--nouveau-mot-de-passe-fichier", "F", "le nouveau mot de passe, lu dans le fichier F (vide : aucun)"}},
       {},
       "pose, change ou retire le mot de passe de la base",
       "Le mot de passe actuel, si la base en a un, est demandé comme pour toute commande. Le nouveau "
       "est tapé deux fois au terminal, sans s'afficher (rien pour retirer le mot de passe), ou lu "
       "dans le fichier de --nouveau-mot-de-passe-fichier, dont la fin de ligne est ôtée (un fichier "
       "vide retire le mot de passe). Dans une base Access 97 à 2003, il tient en 20 caractères au plus "
       "(dans une base Access 97, en caractères d'Europe occidentale) ; le champ de l'en-tête qui le "
       "garde est écrit en un seul enregistrement, avec le journal : la base garde l'ancien mot de "
       "passe ou prend le nouveau, jamais rien entre les deux. Ce mot de passe ne chiffre pas les "
       "pages : il garde l'ouverture de la base dans Access et dans ZORPA, pas le fichier lui-même. "
       "Dans une base .accdb, le mot de passe chiffre toutes les pages (chiffrement agile AES-256, "
       "SHA-512, comme Access l'écrit aujourd'hui) : la base est réécrite dans une nouvelle copie à "
       "côté d'elle, relue avec le nouveau mot de passe et vérifiée, puis renommée en une seule fois "
       "à sa place ; interrompue, la base reste l'ancienne ou devient la nouvelle, entière. Refusé "
       "tant qu'un autre programme a la base ouverte."},
  };
  return commands;
}

const std::vector<OptionHelp>& GeneralOptions() {
  static const std::vector<OptionHelp> options = {
      {"--help", "", "l'aide des commandes (aussi -h, help ou aide)"},
      {"--version", "", "la version de zorpa-db"},
  };
  return options;
}

const std::vector<ExitCodeHelp>& ExitCodes() {
  static const std::vector<ExitCodeHelp> codes = {
      {0, "succès", "La commande a fait tout ce qui était demandé."},
      {1, "la base a des problèmes",
       "check a trouvé un défaut, une lecture a rencontré une page ou une ligne illisible, une "
       "ligne d'un import a été refusée, ou une base d'exemple n'a pu être finie."},
      {2, "mauvais usage",
       "Commande ou option inconnue, nombre d'arguments faux, table ou colonne absente, requête "
       "incorrecte, fichier CSV mal formé. L'aide est alors rappelée en une ligne."},
      {3, "ouverture impossible",
       "Le fichier manque, n'est pas une base Access lisible (chiffrement non pris en charge), ne peut être "
       "lu ou créé, ou existe déjà là où il aurait été créé, ou son mot de passe n'a pas été donné "
       "ou est incorrect."},
  };
  return codes;
}

namespace {

// The words of a synopsis, in plain text or in roff (arguments in italics, options in bold).
std::string SynopsisIn(const CommandHelp& command, bool roff) {
  auto arg = [roff](std::string_view name) {
    return roff ? "\\fI" + RoffEscape(name) + "\\fR" : std::string(name);
  };
  auto option = [roff](std::string_view name) {
    return roff ? "\\fB" + RoffEscape(name) + "\\fR" : std::string(name);
  };
  std::string s;
  auto add = [&s](const std::string& word) {
    if (!s.empty()) s += ' ';
    s += word;
  };
  for (const ArgHelp& a : command.args) add(a.optional ? "[" + arg(a.name) + "]" : arg(a.name));
  if (!command.exclusive.empty()) {
    std::string group = "[";
    for (size_t i = 0; i < command.exclusive.size(); ++i) {
      if (i) group += '|';
      group += option(command.exclusive[i]);
    }
    add(group + "]");
  }
  for (const OptionHelp& o : command.options) {
    if (std::find(command.exclusive.begin(), command.exclusive.end(), o.name) != command.exclusive.end()) continue;
    std::string one = "[" + option(o.name);
    if (!o.value.empty()) one += " " + arg(o.value);
    add(one + "]");
  }
  return s;
}

}  // namespace

std::string Synopsis(const CommandHelp& command) { return SynopsisIn(command, false); }

namespace {

// Characters as a terminal shows them: UTF-8 continuation bytes take no column.
size_t Columns(std::string_view text) {
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// "  left   summary", the summary at column `at`, or on the next line when left is too long.
void AddAligned(std::string* out, const std::string& left, std::string_view summary, size_t at) {
  *out += left;
  size_t width = Columns(left);
  if (width + 2 > at) {
    *out += '\n';
    width = 0;
  }
  out->append(at - width, ' ');
  *out += summary;
  *out += '\n';
}

}  // namespace

std::string HelpText() {
  constexpr size_t kSummaryColumn = 38;
  std::string out = "zorpa-db — " + std::string(kToolPurpose) + "\n\n";
  for (const CommandHelp& c : Commands()) {
    AddAligned(&out, "  zorpa-db " + std::string(c.name) + " " + Synopsis(c), c.summary, kSummaryColumn);
    for (const OptionHelp& o : c.options) {
      std::string left = "      " + std::string(o.name);
      if (!o.value.empty()) left += " " + std::string(o.value);
      AddAligned(&out, left, o.summary, kSummaryColumn);
    }
  }
  for (const OptionHelp& o : GeneralOptions())
    AddAligned(&out, "  zorpa-db " + std::string(o.name), o.summary, kSummaryColumn);
  out += "\nExemples :\n";
  for (const char* example : {
           "  zorpa-db sql produits.mdb \"UPDATE produits SET [Prix HT] = [Prix HT] * 1.05 WHERE Catégorie = ?\" -p Riz",
           "  zorpa-db sql produits.mdb \"DELETE FROM produits WHERE Catégorie IS NULL\"",
           "  zorpa-db sql produits.mdb --une-transaction -f ajouts.sql",
       })
    out += std::string(example) + "\n";
  out += "\nCodes de sortie :";
  for (size_t i = 0; i < ExitCodes().size(); ++i) {
    const ExitCodeHelp& e = ExitCodes()[i];
    out += (i ? ", " : " ") + std::to_string(e.code) + " " + std::string(e.summary);
  }
  out += ".\n";
  return out;
}

std::string VersionText(std::string_view version) { return "zorpa-db " + std::string(version) + "\n"; }

std::string RoffEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

namespace {

// The summary as a sentence of its own: capital letter, final dot.
std::string Sentence(std::string_view summary) {
  std::string s(summary);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  if (!s.empty() && s.back() != '.') s += '.';
  return s;
}

std::string OptionTag(const OptionHelp& o) {
  std::string tag = "\\fB" + RoffEscape(o.name) + "\\fR";
  if (!o.value.empty()) tag += " \\fI" + RoffEscape(o.value) + "\\fR";
  return tag;
}

void Replace(std::string* text, std::string_view placeholder, const std::string& by) {
  for (size_t at = text->find(placeholder); at != std::string::npos; at = text->find(placeholder, at + by.size()))
    text->replace(at, placeholder.size(), by);
}

}  // namespace

std::string ManualPage(std::string_view page_template, std::string_view version, std::string_view date) {
  std::string synopsis;
  for (const CommandHelp& c : Commands()) {
    synopsis += "\\fBzorpa\\-db\\fR \\fB" + RoffEscape(c.name) + "\\fR " + SynopsisIn(c, true) + "\n.br\n";
  }
  for (const OptionHelp& o : GeneralOptions()) synopsis += "\\fBzorpa\\-db\\fR " + OptionTag(o) + "\n.br\n";

  std::string commands;
  for (const CommandHelp& c : Commands()) {
    commands += ".TP\n\\fB" + RoffEscape(c.name) + "\\fR " + SynopsisIn(c, true) + "\n";
    commands += RoffEscape(Sentence(c.summary)) + "\n" + RoffEscape(c.details) + "\n";
    if (!c.options.empty()) {
      commands += ".RS\n";
      for (const OptionHelp& o : c.options) commands += ".TP\n" + OptionTag(o) + "\n" + RoffEscape(Sentence(o.summary)) + "\n";
      commands += ".RE\n";
    }
  }

  std::string options;
  for (const OptionHelp& o : GeneralOptions())
    options += ".TP\n" + OptionTag(o) + "\n" + RoffEscape(Sentence(o.summary)) + "\n";

  std::string exit_codes;
  for (const ExitCodeHelp& e : ExitCodes())
    exit_codes += ".TP\n\\fB" + std::to_string(e.code) + "\\fR\n" + RoffEscape(Sentence(e.summary)) + "\n" +
                  RoffEscape(e.details) + "\n";

  std::string page(page_template);
  Replace(&page, "@ZORPA_VERSION@", std::string(version));
  Replace(&page, "@ZORPA_RELEASE_DATE@", std::string(date));
  Replace(&page, "@PURPOSE@", RoffEscape(std::string(kToolPurpose)));
  Replace(&page, "@SYNOPSIS@\n", synopsis);
  Replace(&page, "@COMMANDS@\n", commands);
  Replace(&page, "@OPTIONS@\n", options);
  Replace(&page, "@EXIT_CODES@\n", exit_codes);
  return page;
}

namespace {

std::string_view KindWord(ArgKind kind) {
  switch (kind) {
    case ArgKind::kDatabase: return "database";
    case ArgKind::kTable: return "table";
    case ArgKind::kFile: return "file";
    case ArgKind::kText: return "text";
  }
  return "text";
}

}  // namespace

std::string BashCompletion() {
  std::string words;
  for (const CommandHelp& c : Commands()) words += std::string(c.name) + " ";
  for (const OptionHelp& o : GeneralOptions()) words += std::string(o.name) + " ";
  words.pop_back();

  std::string cases, choices;
  for (const CommandHelp& c : Commands()) {
    // A value written as a|b|c is one of those words: completion offers them.
    for (const OptionHelp& o : c.options) {
      if (o.value.find('|') == std::string_view::npos) continue;
      std::string words(o.value);
      std::replace(words.begin(), words.end(), '|', ' ');
      choices += "      \"" + std::string(c.name) + " " + std::string(o.name) + "\") mapfile -t COMPREPLY < <(compgen -W \"" +
                 words + "\" -- \"$cur\") ;;\n";
    }
    std::string kinds, options, valued;
    for (const ArgHelp& a : c.args) kinds += (kinds.empty() ? "" : " ") + std::string(KindWord(a.kind));
    for (const OptionHelp& o : c.options) {
      options += (options.empty() ? "" : " ") + std::string(o.name);
      if (!o.value.empty()) valued += (valued.empty() ? "" : " ") + std::string(o.name);
    }
    cases += "    " + std::string(c.name) + ") kinds=\"" + kinds + "\" options=\"" + options + "\" valued=\"" + valued +
             "\" ;;\n";
  }

  std::string script = R"sh(# bash completion for zorpa-db: its commands, then the files and the tables each one takes.
# Written from zorpa-db's own command table at build time; edit that table, not this file.

# The word as the shell will read it: a leading ~ and simple quoting undone.
_zorpa_db_unquote() {
  local word=$1
  case $word in
    \'*\') word=${word:1:${#word}-2} ;;
    \"*\") word=${word:1:${#word}-2} ;;
    *) word=${word//\\/} ;;
  esac
  [[ $word == "~/"* ]] && word=$HOME/${word:2}
  printf '%s' "$word"
}

_zorpa_db() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local program=${1:-zorpa-db}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "@WORDS@" -- "$cur")
    return 0
  fi
  local kinds="" options="" valued=""
  case ${COMP_WORDS[1]} in
@CASES@    *) return 0 ;;
  esac

  # After an option that takes a value: the values it knows, or nothing to offer.
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  if [[ -n $valued && " $valued " == *" $prev "* ]]; then
    case "${COMP_WORDS[1]} $prev" in
@CHOICES@    esac
    return 0
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi

  # Which argument this is: the words before it, options and their values left out.
  local i word position=0 database=""
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* ]]; then
      [[ -n $valued && " $valued " == *" $word "* ]] && ((i++))
      continue
    fi
    ((position == 0)) && database=$word
    ((position++))
  done
  local kind_list=($kinds)
  local kind=${kind_list[position]:-}
  local line
  case $kind in
    database)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[mM][dD][bB]' -- "$cur"; compgen -f -X '!*.[aA][cC][cC][dD][bB]' -- "$cur")
      ;;
    file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
    table)
      database=$(_zorpa_db_unquote "$database")
      [[ -f $database ]] || return 0
      while IFS= read -r line; do
        [[ $line == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
      done < <("$program" tables "$database" 2>/dev/null)
      ;;
  esac
  return 0
}
complete -F _zorpa_db zorpa-db
)sh";
  Replace(&script, "@WORDS@", words);
  Replace(&script, "@CASES@", cases);
  Replace(&script, "@CHOICES@", choices);
  return script;
}

}  // namespace zorpa::tool
