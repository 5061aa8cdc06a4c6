-- Schema of the example site's database (SQLite, opened as the Access kind).
--
-- Conventions of every table here:
--   * text columns are COLLATE NOCASE: text compares ignore letter case, as
--     they did on Access;
--   * date columns are DATETIME COLLATE ZDATE: the engine writes dates as
--     texts without leading zeros ("2006-3-5 9:5:7"), and the ZDATE
--     collation (registered by the database layer) compares and sorts them
--     by their value; they come back as Date values (the sqlite3 shell reads
--     the file but cannot compare or sort these columns without ZDATE);
--   * counters and switches are INTEGER NOT NULL DEFAULT 0.
--
-- Channel tables: every channel of the channel file names its table in
-- `data_name` and its column prefix (two characters) in `data_prefix`. Each
-- table has the key `id` and the category `classid` (a classid of
-- db_sys_class for that channel); the other columns carry the prefix:
--   article   db_article    a_      (articles)
--   news      db_news       a_      (a clone of article, type 5: same columns)
--   down      db_down       d_      (downloads, on the file servers of db_sys_server)
--   gallery   db_gallery    g_      (pictures)
--   shop      db_shop       s_      (shop items)
--   announce  db_announce   n_      (announcements; `nsort` is the sub-sort)
--   forum     db_bbs_topic  t_      (forum topics, key t_id, board f_id of db_bbs_class)
-- Columns used by labels: topic, tim, pic, summary, username, hits, istop,
-- isgood, isreview, linkurl, emoney (and price, price_old, discount, unit,
-- brand, brandid for the shop), each behind the prefix.

-- Statistics row: exactly one row.
create table db_sys_config (
  id integer primary key,
  today_tim datetime collate zdate,
  counter integer not null default 0,
  start_tim datetime collate zdate,
  max_online integer not null default 0,
  max_tim datetime collate zdate,
  num_forum_topic integer not null default 0,
  num_forum_data integer not null default 0,
  num_forum_new integer not null default 0,
  num_reg integer not null default 0,
  new_username text collate nocase,
  num_channel text collate nocase
);

-- Members.
create table db_user (
  userid integer primary key autoincrement,
  username text collate nocase not null unique,
  u_password text collate nocase,               -- the stored password value
  u_signin text,                                -- digest of the current sign-in key; "-" once signed out
  u_groupid integer not null default 0,
  u_grade integer not null default 0,           -- 10: administrator
  u_power text collate nocase,
  u_lock integer not null default 0,
  u_bbs_mod text collate nocase,
  u_email text collate nocase,
  u_hidden integer not null default 1,          -- 1: an account that may sign in
  u_honor text collate nocase,                  -- honour keys joined by ","
  u_popedom text collate nocase,                -- 50 member flags
  u_emoney integer not null default 0,
  u_money real not null default 0,
  u_integral integer not null default 0,
  u_exp integer not null default 0,
  u_strength integer not null default 0,
  u_prestige integer not null default 0,
  u_bbs_counter integer not null default 0,
  u_bbs_new integer not null default 0,
  u_mail_new integer not null default 0,
  u_login_num integer not null default 0,
  u_blog integer not null default 0,
  u_rank integer not null default 0,
  u_onlines integer not null default 0,
  u_online integer not null default 0,
  u_credit_good integer not null default 0,
  u_credit_bad integer not null default 0,
  u_timed integer not null default 0,
  u_timed_e integer not null default 0,
  u_timed_tim datetime collate zdate,
  u_emoney_con integer not null default 0,
  u_emoney_cons integer not null default 0,
  u_last_tim datetime collate zdate,
  u_last_ip text collate nocase,
  u_tim datetime collate zdate,                 -- registered
  u_ip text collate nocase,
  u_photo text collate nocase,                  -- "$n" face set, "#path" upload, else a URL
  u_photo_w integer not null default 0,
  u_photo_h integer not null default 0,
  u_nickname text collate nocase,
  u_realname text collate nocase,
  u_sex text collate nocase,
  u_birthday datetime collate zdate,
  u_company text collate nocase,
  u_address text collate nocase
);
create index db_user_groupid on db_user (u_groupid);

-- Who is online: members (userid > 0) and guests (userid 0, username the session id).
-- l_id only tells that a row exists, so it is a plain row id: no sequence row
-- to write beside each first visit's row.
create table db_user_online (
  l_id integer primary key,
  userid integer not null default 0,
  username text collate nocase,
  nsort text collate nocase,
  iid integer not null default 0,
  l_where text collate nocase,
  l_tim_login datetime collate zdate,
  l_tim_end datetime collate zdate,
  l_ip text collate nocase,
  l_sys text collate nocase
);
create index db_user_online_user on db_user_online (userid, username);

-- Site mail: m_type 1 in the recipient's box, 2 in the sender's.
create table db_user_mail (
  m_id integer primary key autoincrement,
  username text collate nocase,                 -- sender
  m_username text collate nocase,               -- recipient
  m_topic text collate nocase,
  m_remark text collate nocase,
  m_tim datetime collate zdate,
  m_type integer not null default 1,
  m_isread integer not null default 0,
  m_issys integer not null default 0
);

-- Categories of every channel, pre-order within each group c_class.
create table db_sys_class (
  classid integer primary key,
  nsort text collate nocase not null,
  c_class integer not null default 0,
  c_name text collate nocase,
  c_star integer not null default 1,            -- depth, 1 for a top category
  c_f integer not null default 0,               -- parent classid
  c_order integer not null default 0,
  c_power text collate nocase,
  issp integer not null default 0,
  sp_power text collate nocase,
  sp_integral integer not null default 0,
  sp_emoney integer not null default 0
);
create index db_sys_class_nsort on db_sys_class (nsort, c_class, c_order);

-- Forum boards.
create table db_bbs_class (
  f_id integer primary key,
  f_class integer not null default 0,           -- group
  f_name text collate nocase,
  f_star integer not null default 1,
  f_order integer not null default 0,
  f_f integer not null default 0,               -- parent board
  f_n integer not null default 0,
  f_w integer not null default 0,
  f_type integer not null default 0,
  sp_power text collate nocase,
  f_config text collate nocase,
  f_num_topic integer not null default 0,
  f_num_data integer not null default 0,
  f_num_new integer not null default 0,
  f_new_info text collate nocase,
  f_power text collate nocase,
  f_pic text collate nocase,
  f_remark text collate nocase,
  f_user text collate nocase,                   -- board masters
  f_rule text collate nocase,
  f_parent text collate nocase,
  f_ad_list text collate nocase,
  f_ad_view text collate nocase,
  f_ad_topic text collate nocase,
  f_hidden integer not null default 0
);

-- Forum topics: the forum channel's table.
create table db_bbs_topic (
  t_id integer primary key autoincrement,
  f_id integer not null default 0,
  t_orderid integer not null default 0,
  t_topic text collate nocase,
  t_remark text collate nocase,
  t_username text collate nocase,
  t_tim datetime collate zdate,
  t_last_username text collate nocase,
  t_last_tim datetime collate zdate,
  t_hits integer not null default 0,
  t_reply integer not null default 0,
  t_istop integer not null default 0,
  t_isgood integer not null default 0,
  t_hidden integer not null default 0,
  t_kind integer not null default 0,            -- 1 question, 2 idea, 3 chat
  t_tags text collate nocase,                   -- tag words joined by ","
  t_cod integer not null default 1              -- 1 text codes, 2 HTML
);
create index db_bbs_topic_board on db_bbs_topic (f_id, t_orderid);
create index db_bbs_topic_list on db_bbs_topic (f_id, t_hidden, t_id);
create index db_bbs_topic_shown on db_bbs_topic (t_hidden, t_id, f_id);

-- Purchase notes and the points ledger.
create table db_sys_note (
  n_id integer primary key autoincrement,
  userid integer not null default 0,
  username text collate nocase,
  nsort text collate nocase,
  iid integer not null default 0,
  sp_money real not null default 0,
  sp_emoney integer not null default 0,
  sp_integral integer not null default 0,
  n_handle text collate nocase,
  n_remark text collate nocase,
  n_tim datetime collate zdate
);
create table db_sys_notes (
  n_id integer primary key autoincrement,
  userid integer not null default 0,
  username text collate nocase,
  nsort text collate nocase,
  iid integer not null default 0,
  sp_money real not null default 0,
  sp_emoney integer not null default 0,
  sp_integral integer not null default 0,
  n_handle text collate nocase,
  n_remark text collate nocase,
  n_tim datetime collate zdate
);

-- Uploaded files; u_type 1 once attached to the item iid of channel nsort.
create table db_sys_upload (
  u_id integer primary key autoincrement,
  u_url text collate nocase,
  nsort text collate nocase,
  iid integer not null default 0,
  u_type integer not null default 0,
  userid integer not null default 0,
  username text collate nocase,
  u_size integer not null default 0,
  u_tim datetime collate zdate
);

-- Administration event log.
create table db_sys_event (
  e_id integer primary key autoincrement,
  username text collate nocase,
  e_type integer not null default 0,
  e_topic text collate nocase,
  e_remark text collate nocase,
  e_ip text collate nocase,
  e_sys text collate nocase,
  e_tim datetime collate zdate
);

-- Managers: m_password is the short digest of the password.
create table db_sys_manager (
  m_id integer primary key autoincrement,
  m_user text collate nocase not null unique,
  m_username text collate nocase,
  m_password text collate nocase,
  m_popedom text collate nocase,
  m_grade integer not null default 0,
  m_hidden integer not null default 0
);

-- File servers of the channels.
create table db_sys_server (
  s_id integer primary key,
  nsort text collate nocase,
  s_name text collate nocase,
  s_url text collate nocase
);

-- Channel tables.
create table db_article (
  id integer primary key autoincrement,
  classid integer not null default 0,
  specialid integer not null default 0,
  a_topic text collate nocase,
  a_summary text collate nocase,
  a_remark text collate nocase,
  a_pic text collate nocase,
  a_author text collate nocase,
  a_source text collate nocase,
  a_keyword text collate nocase,
  a_username text collate nocase,
  a_tim datetime collate zdate,
  a_hits integer not null default 0,
  a_istop integer not null default 0,
  a_isgood integer not null default 0,
  a_isreview integer not null default 0,
  a_linkurl text collate nocase,
  a_emoney integer not null default 0,
  a_hidden integer not null default 0
);
create index db_article_class on db_article (classid, id);
-- The list pages: a category's count and pages, the channel's pages in id order,
-- the most read.
create index db_article_list on db_article (classid, a_hidden, id);
create index db_article_shown on db_article (a_hidden, id, classid);
create index db_article_hits on db_article (a_hidden, a_hits, id);

create table db_news (
  id integer primary key autoincrement,
  classid integer not null default 0,
  specialid integer not null default 0,
  a_topic text collate nocase,
  a_summary text collate nocase,
  a_remark text collate nocase,
  a_pic text collate nocase,
  a_author text collate nocase,
  a_source text collate nocase,
  a_keyword text collate nocase,
  a_username text collate nocase,
  a_tim datetime collate zdate,
  a_hits integer not null default 0,
  a_istop integer not null default 0,
  a_isgood integer not null default 0,
  a_isreview integer not null default 0,
  a_linkurl text collate nocase,
  a_emoney integer not null default 0,
  a_hidden integer not null default 0
);
create index db_news_list on db_news (classid, a_hidden, id);
create index db_news_shown on db_news (a_hidden, id, classid);
create index db_news_hits on db_news (a_hidden, a_hits, id);

create table db_down (
  id integer primary key autoincrement,
  classid integer not null default 0,
  specialid integer not null default 0,
  d_topic text collate nocase,
  d_summary text collate nocase,
  d_remark text collate nocase,
  d_pic text collate nocase,
  d_server integer not null default 0,          -- s_id of db_sys_server, 0 for the site itself
  d_url text collate nocase,                    -- path on that server
  d_size integer not null default 0,
  d_version text collate nocase,
  d_username text collate nocase,
  d_tim datetime collate zdate,
  d_hits integer not null default 0,
  d_istop integer not null default 0,
  d_isgood integer not null default 0,
  d_isreview integer not null default 0,
  d_emoney integer not null default 0,
  d_hidden integer not null default 0
);
create index db_down_tim on db_down (d_tim);
create index db_down_list on db_down (classid, d_hidden, id);
create index db_down_shown on db_down (d_hidden, id, classid);
create index db_down_hits on db_down (d_hidden, d_hits, id);

create table db_gallery (
  id integer primary key autoincrement,
  classid integer not null default 0,
  specialid integer not null default 0,
  g_topic text collate nocase,
  g_summary text collate nocase,
  g_pic text collate nocase,                    -- thumbnail
  g_url text collate nocase,                    -- the picture
  g_width integer not null default 0,
  g_height integer not null default 0,
  g_username text collate nocase,
  g_tim datetime collate zdate,
  g_hits integer not null default 0,
  g_istop integer not null default 0,
  g_isgood integer not null default 0,
  g_isreview integer not null default 0,
  g_emoney integer not null default 0,
  g_hidden integer not null default 0
);
create index db_gallery_list on db_gallery (classid, g_hidden, id);
create index db_gallery_shown on db_gallery (g_hidden, id, classid);
create index db_gallery_hits on db_gallery (g_hidden, g_hits, id);

create table db_shop (
  id integer primary key autoincrement,
  classid integer not null default 0,
  s_topic text collate nocase,
  s_summary text collate nocase,
  s_remark text collate nocase,
  s_pic text collate nocase,
  s_price real not null default 0,
  s_price_old real not null default 0,
  s_discount integer not null default 100,      -- percent of the price paid
  s_unit text collate nocase,
  s_brand text collate nocase,
  s_brandid integer not null default 0,
  s_stock integer not null default 0,
  s_username text collate nocase,
  s_tim datetime collate zdate,
  s_hits integer not null default 0,
  s_istop integer not null default 0,
  s_isgood integer not null default 0,
  s_isreview integer not null default 0,
  s_emoney integer not null default 0,
  s_hidden integer not null default 0
);
create index db_shop_list on db_shop (classid, s_hidden, id);
create index db_shop_shown on db_shop (s_hidden, id, classid);
create index db_shop_hits on db_shop (s_hidden, s_hits, id);

create table db_announce (
  id integer primary key autoincrement,
  classid integer not null default 0,
  nsort text collate nocase,                    -- sub-sort (the channel whose page shows it, or "")
  n_topic text collate nocase,
  n_remark text collate nocase,
  n_linkurl text collate nocase,
  n_username text collate nocase,
  n_tim datetime collate zdate,
  n_hits integer not null default 0,
  n_istop integer not null default 0,
  n_hidden integer not null default 0
);
